#!/usr/bin/env python3
"""The demo's stand-in as scripts/run starts it: no time limit, but it ends
with the program it serves (also before that program is reaped), and its record
of requests stays within its limit however long the demo runs.

usage: demo_standin.py SOURCE_DIR PKI_DIR
"""
import os
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.request

source, pki = sys.argv[1], sys.argv[2]
failures = []


def expect(what, ok):
    print(("ok " if ok else "FAILED ") + what)
    if not ok:
        failures.append(what)


def wait_until(check, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if check():
            return True
        time.sleep(0.05)
    return False


with tempfile.TemporaryDirectory(prefix="orvanta-demo-standin-") as scratch:
    record, port_file = os.path.join(scratch, "requests.jsonl"), os.path.join(scratch, "port")
    program = subprocess.Popen(["sleep", "60"])  # stands in for orvanta
    standin = subprocess.Popen(
        ["python3", os.path.join(source, "tools", "standin", "orvanta-standin"), "--port", "0",
         "--cert", os.path.join(pki, "server.pem"), "--key", os.path.join(pki, "server.key"),
         "--record", record, "--record-max-bytes", "4000", "--port-file", port_file,
         "--while-pid", str(program.pid)])
    try:
        if not wait_until(lambda: os.path.exists(port_file) or standin.poll() is not None, 15):
            raise SystemExit("the stand-in did not start")
        if standin.poll() is not None:
            raise SystemExit("the stand-in ended at start with exit code %d" % standin.returncode)
        url = "https://localhost:%s/WebService.asmx" % open(port_file).read().strip()
        context = ssl.create_default_context(cafile=os.path.join(pki, "ca.pem"))
        body = ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope '
                'xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>'
                '<retrieveTrips xmlns="https://trips.example.com/"><login>demo</login><passwd/></retrieveTrips>'
                '</soap:Body></soap:Envelope>').encode()
        # Each request's line is about 1.3 kB: 20 of them fill the limit several times over.
        for _ in range(20):
            request = urllib.request.Request(url, body, {"Content-Type": "text/xml; charset=utf-8",
                                                         "SOAPAction": '"https://trips.example.com/retrieveTrips"'})
            urllib.request.urlopen(request, context=context, timeout=10).read()
        sizes = [os.path.getsize(f) for f in (record, record + ".1")]
        expect("the record and its predecessor within the limit (%s)" % sizes, all(0 < s <= 4000 for s in sizes))
        expect("only those two kept", sorted(os.listdir(scratch)) == ["port", "requests.jsonl", "requests.jsonl.1"])

        expect("still serving while the program runs", standin.poll() is None)
        program.kill()  # and not reaped yet: its parent may take its time
        expect("ends with the program", wait_until(lambda: standin.poll() is not None, 5))
        expect("and says nothing", standin.returncode == 0)
    finally:
        for p in (standin, program):
            if p.poll() is None:
                p.kill()
            p.wait()
if failures:
    raise SystemExit("%d failed" % len(failures))
print("demo stand-in passed")
