#!/usr/bin/env python3
"""The demo's trips over two intakes, run as the demo's settings run them
(orvanta-tool in place of the window, on the demo set-up and the stand-in with
the demo trips): the first books three rides and confirms all five trips
(7004 cancels a trip never booked: nothing to mark), the next cancels the ride
of trip 7002, which its log line and the ride show.

usage: demo_trips.py SOURCE_DIR BUILD_DIR ORVANTA_TOOL
"""
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile

import xsession
from xsession import demo_environment, stop_all

source, build, tool = sys.argv[1], sys.argv[2], sys.argv[3]
procs = []
demo = tempfile.mkdtemp(prefix="orvanta-demo-trips-")


def rides():
    con = sqlite3.connect(os.path.join(demo, "dispatch.db"), timeout=10)
    try:
        return dict(con.execute("SELECT EXTERN_1, OPMERKING FROM VELBORIT").fetchall())
    finally:
        con.close()


def intake(port):
    out = subprocess.run([tool, "intake", "--settings", os.path.join(demo, "MorlekOrvanta.xml"),
                          "--endpoint", "https://localhost:%d/WebService.asmx" % port,
                          "--ca-file", os.path.join(build, "pki", "ca.pem")],
                         env=env, capture_output=True, text=True, timeout=60)
    print(out.stdout + out.stderr)
    if out.returncode != 0:
        raise SystemExit("intake failed with exit code %d" % out.returncode)
    return out.stdout


def expect(what, ok):
    print(("ok " if ok else "FAILED ") + what)
    if not ok:
        failures.append(what)


failures = []
try:
    env = demo_environment(source, build, demo, "0")
    env["XDG_CONFIG_HOME"] = os.path.join(demo, "config")
    port_file = os.path.join(demo, "standin.port")
    procs.append(subprocess.Popen(
        ["python3", os.path.join(source, "tools", "standin", "orvanta-standin"), "--port", "0",
         "--cert", os.path.join(build, "pki", "server.pem"), "--key", os.path.join(build, "pki", "server.key"),
         "--scenario", os.path.join(demo, "scenario.json"), "--port-file", port_file, "--max-seconds", "120"],
        env=env, stdout=subprocess.DEVNULL))
    xsession.wait_for("the stand-in", lambda: os.path.exists(port_file), 15)
    port = int(open(port_file).read())

    first = intake(port)
    booked = re.findall(r"Ritopdracht ontvangen met nummer (\d+)", first)
    expect("first intake books 7001, 7002, 7003", booked == ["7001", "7002", "7003"])
    expect("first intake confirms all five", len(re.findall(r"Bevestiging rit: \d+ verwerkt", first)) == 5)
    expect("first intake cancels nothing", "geannuleerd" not in first)
    expect("three rides after the first intake", sorted(rides()) == ["7001", "7002", "7003"])
    expect("none marked cancelled yet", "GEANNULEERD DOOR KWSL" not in rides().values())

    second = intake(port)
    expect("second intake logs the cancellation",
           "Ritopdracht (status 4) geannuleerd met ritnummer 7002" in second)
    expect("and does not book 7002 again", "Ritopdracht ontvangen met nummer 7002" not in second)
    expect("7002's ride marked cancelled, no other",
           [k for k, v in sorted(rides().items()) if v == "GEANNULEERD DOOR KWSL"] == ["7002"])
    expect("still three rides", len(rides()) == 3)
finally:
    stop_all(procs)
    shutil.rmtree(demo, ignore_errors=True)
if failures:
    raise SystemExit("%d failed" % len(failures))
print("demo trips passed")
