#!/usr/bin/env python3
"""The first-run demo, headless: the demo set-up, the stand-in on the demo
port, the real orvanta under Xvfb with a tray host. Within one intake cycle the
rides are in the SQLite file and the stand-in has the confirmations; the two
feedback buttons move the history rows.

usage: demo_run.py SOURCE_DIR BUILD_DIR DEMO_PORT
"""
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

import xsession
from xsession import demo_environment, start_desktop, stop_all

source, build, port = sys.argv[1], sys.argv[2], sys.argv[3]
procs = []
demo = tempfile.mkdtemp(prefix="orvanta-demo-")


def start(args, env, **kw):
    p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, **kw)
    procs.append(p)
    return p


def wait_for(what, check, seconds):
    # Gently: most checks read the SQLite file the program is writing.
    return xsession.wait_for(what, check, seconds, every=0.5)


def db(query):
    con = sqlite3.connect(os.path.join(demo, "dispatch.db"), timeout=10)
    try:
        return con.execute(query).fetchall()
    finally:
        con.close()


def requests():
    try:
        with open(os.path.join(demo, "requests.jsonl")) as f:
            return [json.loads(line) for line in f]
    except FileNotFoundError:
        return []


try:
    env = demo_environment(source, build, demo, port)

    env = start_desktop(env, procs)
    env["XDG_CONFIG_HOME"] = os.path.join(demo, "config")
    start(["python3", os.path.join(source, "tools", "standin", "orvanta-standin"), "--port", port,
           "--cert", os.path.join(build, "pki", "server.pem"), "--key", os.path.join(build, "pki", "server.key"),
           "--scenario", os.path.join(demo, "scenario.json"), "--record", os.path.join(demo, "requests.jsonl"),
           "--port-file", os.path.join(demo, "standin.port"), "--max-seconds", "600"], env)
    wait_for("the stand-in", lambda: os.path.exists(os.path.join(demo, "standin.port")), 15)
    # Minutes of 10 s: the first automatic intake runs one interval after start,
    # as in the demo, without the test waiting a real minute. A later intake
    # confirms again; the first five confirmations are the first run's.
    app = start([os.path.join(demo, "orvanta")], dict(env, ORVANTA_MINUTE_MS="10000"), cwd=demo)

    wait_for("three rides booked", lambda: db("SELECT COUNT(*) FROM VELBORIT")[0][0] == 3, 60)
    confirmations = lambda: [r["body"].split("<tripId>")[1].split("<")[0]
                             for r in requests() if r["op"] == "confirmTrip"]
    confirmed = lambda: sorted(confirmations()[:5])
    wait_for("five confirmations", lambda: len(confirmations()) >= 5, 30)
    print("booked:", db("SELECT RIT, EXTERN_1, OPHSTAD FROM VELBORIT ORDER BY RIT"))
    print("confirmed:", confirmed())
    assert confirmed() == ["7001", "7002", "7003", "7004", "7005"], confirmed()

    # The feedback at once by the buttons (page "Acties"): status, then invoice.
    wid = subprocess.run(["xdotool", "search", "--name", "Velbo Morlek"], capture_output=True, text=True,
                         env=env).stdout.split()[0]
    subprocess.run(["xdotool", "mousemove", "--window", wid, "258", "157", "click", "1"], env=env)
    wait_for("status feedback", lambda: db("SELECT COUNT(*) FROM VELBOHIS WHERE PROC_ID = 2")[0][0] == 3, 30)
    subprocess.run(["xdotool", "mousemove", "--window", wid, "258", "229", "click", "1"], env=env)
    wait_for("invoice feedback", lambda: db("SELECT COUNT(*) FROM VELBOHIS WHERE PROC_ID = 3")[0][0] == 2, 30)
    print("history:", db("SELECT EXTERN_1, PROC_ID FROM VELBOHIS ORDER BY EXTERN_1"))

    subprocess.run(["xdotool", "mousemove", "--window", wid, "47", "14", "click", "1"], env=env)
    box = wait_for("the close question", lambda: subprocess.run(
        ["xdotool", "search", "--name", "bevestiging"], capture_output=True, text=True, env=env).stdout.split(), 10)
    subprocess.run(["xdotool", "key", "--window", box[0], "Return"], env=env)
    if app.wait(timeout=15) != 0:
        raise SystemExit("orvanta did not end cleanly")
finally:
    stop_all(procs)
    shutil.rmtree(demo, ignore_errors=True)
print("1 passed, 0 failed")
