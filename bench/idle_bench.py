#!/usr/bin/env python3
"""The running program left alone: orvanta under Xvfb with a tray host (or the
headless service, `orvanta-tool serve`), link method 1 on the demo database,
automatic processing on every minute, the stand-in answering with no trips.
Reports the CPU seconds and resident memory over the run, and for the window
the time from start to the window being shown.

usage: idle_bench.py SOURCE_DIR BUILD_DIR DEMO_PORT [SECONDS [window|serve]]   (default 600 window)
"""
import json
import os
import subprocess
import sys
import tempfile
import time

source, build, port = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(source, "tests", "e2e"))
from xsession import demo_environment, start_desktop, stop_all  # noqa: E402
seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 600
face = sys.argv[5] if len(sys.argv) > 5 else "window"
procs = []
demo = tempfile.mkdtemp(prefix="orvanta-idle-")
ticks = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks  # utime + stime


def memory_kb(pid, key):
    for line in open("/proc/%d/status" % pid):
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return 0


try:
    env = demo_environment(source, build, demo, port)
    json.dump({"trips": []}, open(os.path.join(demo, "scenario.json"), "w"))
    if face == "window":
        env = start_desktop(env, procs)
    env["XDG_CONFIG_HOME"] = os.path.join(demo, "config")
    procs.append(subprocess.Popen(["python3", os.path.join(source, "tools", "standin", "orvanta-standin"),
                                   "--port", port, "--cert", os.path.join(build, "pki", "server.pem"),
                                   "--key", os.path.join(build, "pki", "server.key"),
                                   "--scenario", os.path.join(demo, "scenario.json"),
                                   "--record", os.path.join(demo, "requests.jsonl"),
                                   "--max-seconds", str(seconds + 120)],
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    time.sleep(1)
    started = time.time()
    if face == "serve":
        env["XDG_STATE_HOME"] = os.path.join(demo, "state")
        command = [os.path.join(build, "tools", "orvanta-tool", "orvanta-tool"), "serve",
                   "--settings", os.path.join(demo, "MorlekOrvanta.xml"),
                   "--endpoint", "https://localhost:%s/WebService.asmx" % port,
                   "--ca-file", os.path.join(build, "pki", "ca.pem")]
    else:
        command = [os.path.join(demo, "orvanta")]
    app = subprocess.Popen(command, env=env, cwd=demo, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    procs.append(app)
    shown = None
    while face == "window" and time.time() - started < 10:
        if subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Velbo Morlek"], env=env,
                          capture_output=True).stdout.strip():
            shown = time.time() - started
            break
        time.sleep(0.02)
    time.sleep(5)  # start-up work done
    cpu0, t0 = cpu_seconds(app.pid), time.time()
    time.sleep(seconds)
    cpu1, t1 = cpu_seconds(app.pid), time.time()
    log = os.path.join(demo, "requests.jsonl")  # written at the first call: none in a run under a minute
    calls = sum(1 for _ in open(log)) if os.path.exists(log) else 0
    if shown is not None:
        print("start to window shown: %.2f s (polled every 20 ms)" % shown)
    print("%s idle for %.0f s with automatic processing on: %.2f CPU seconds, %d service calls"
          % (face, t1 - t0, cpu1 - cpu0, calls))
    print("resident memory: %.1f MB now, %.1f MB at most" % (memory_kb(app.pid, "VmRSS") / 1024,
                                                             memory_kb(app.pid, "VmHWM") / 1024))
finally:
    stop_all(procs)
