#!/usr/bin/env python3
"""The demo on a port something else holds: scripts/run stops before it
installs or builds anything, with one line naming the port and the variable
that moves it; the stand-in itself, started on a taken port, says so in one
line too, without a traceback.

usage: demo_port.py SOURCE_DIR PKI_DIR
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile

source, pki = sys.argv[1], sys.argv[2]
failures = []
scratch = tempfile.TemporaryDirectory(prefix="orvanta-demo-port-")


def run(args, env, seconds):
    """Exit code and standard error; a run that goes on (to the build) is ended as a whole."""
    p = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         start_new_session=True, cwd=source)
    try:
        _, err = p.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        return None, "still running after %d s" % seconds
    return p.returncode, err


def check(name, code, err, want_code, *words):
    lines = err.splitlines()
    ok = code == want_code and len(lines) == 1 and all(w in lines[0] for w in words)
    print("%s %s: exit %s, %r" % ("ok" if ok else "FAILED", name, code, err))
    if not ok:
        failures.append(name)


def holder(host):
    """A listening socket on a free port of host (None where the machine has no such address)."""
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    s = socket.socket(family)
    try:
        s.bind((host, 0))
    except OSError:
        s.close()
        return None
    s.listen()
    return s


# The stand-in's own address, and every address (IPv6 and IPv4), as many servers listen.
for host in ("127.0.0.1", "::"):
    s = holder(host)
    if s is None:
        print("skipped scripts/run, port held on %s: no such address here" % host)
        continue
    port = str(s.getsockname()[1])
    build = os.path.join(scratch.name, "build")
    # A display, so only the port can stop it; the build folder shows whether it got that far.
    env = dict(os.environ, ORVANTA_DEMO_PORT=port, ORVANTA_BUILD_DIR=build, DISPLAY=":99")
    code, err = run([os.path.join(source, "scripts", "run")], env, 20)
    check("scripts/run, port held on %s" % host, code, err, 1, port, "ORVANTA_DEMO_PORT=")
    if os.path.exists(build):
        print("FAILED scripts/run, port held on %s: it went on to build" % host)
        failures.append("build")
    s.close()

s = holder("127.0.0.1")
port = str(s.getsockname()[1])
code, err = run(["python3", os.path.join(source, "tools", "standin", "orvanta-standin"), "--port", port,
                 "--cert", os.path.join(pki, "server.pem"), "--key", os.path.join(pki, "server.key"),
                 "--max-seconds", "10"], dict(os.environ), 20)
check("stand-in on a taken port", code, err, 3, "127.0.0.1:" + port, "in use")
s.close()

if failures:
    raise SystemExit("%d failed" % len(failures))
print("demo port checks passed")
