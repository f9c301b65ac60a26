#!/usr/bin/env python3
"""Months of `orvanta-tool serve` in minutes, in real time: the real program with
shortened minutes (ORVANTA_MINUTE_MS) on an SQLite data source of its own
(odbc.ini through ODBCSYSINI/ODBCINI, as users configure it), against the
stand-in, with faults on the way in turn: a 503, a stall (no answer, then the
link closed), an answer cut off halfway, the database file gone for a moment
(NoCreat=1: the connect fails) and the database locked by another writer for
two seconds (the run waits). Intake every minute (xInterval 1), status feedback
every 10 and invoice feedback every 15, confirmations on; two trips a run.

Runs are counted from the service's own status messages (NOTIFY_SOCKET). Reports
resident memory, open descriptors and threads after the warm-up and at the end,
and the growth per 1,000 intake runs.

usage: serve_soak.py SOURCE_DIR BUILD_DIR [--seconds S] [--minute-ms MS]
                     [--warm-up RUNS] [--fault-every S] [--tool PATH] [--keep]
       (defaults: 240 s, 200 ms, 300 runs, a fault every 10 s, BUILD_DIR's orvanta-tool)
Run it under `nice -n 10` on a shared machine: the program and the stand-in inherit it.
"""
import argparse
import json
import os
import select
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

p = argparse.ArgumentParser()
p.add_argument("source")
p.add_argument("build")
p.add_argument("--seconds", type=float, default=240)
p.add_argument("--minute-ms", type=int, default=200)
p.add_argument("--warm-up", type=int, default=300, help="intake runs before the first measurement")
p.add_argument("--fault-every", type=float, default=10, help="seconds between faults")
p.add_argument("--tool", help="the orvanta-tool to run (default: BUILD/tools/orvanta-tool/orvanta-tool)")
p.add_argument("--keep", action="store_true", help="keep the work folder (its log: serve.out)")
a = p.parse_args()
source, build = os.path.abspath(a.source), os.path.abspath(a.build)
tool = a.tool or os.path.join(build, "tools", "orvanta-tool", "orvanta-tool")
work = tempfile.mkdtemp(prefix="orvanta-soak-")
db_file = os.path.join(work, "dispatch.db")
procs = []
finished = False

TRIPS = {"generate": {"count": 2, "template": {
    "StatusCode": 0, "DateTime": "2009-12-04T14:30:00", "FromAddress": "Stationsplein", "FromCity": "Amsterdam",
    "Passengers": [{"GroupSize": 2, "Name": "Jansen"}]}}}


def scenario(answers=None):
    data = dict(TRIPS, answers=answers or [])
    tmp = os.path.join(work, "scenario.json.tmp")
    with open(tmp, "w") as f:
        json.dump(data, f)
    os.replace(tmp, os.path.join(work, "scenario.json"))  # a new inode: re-read at once


def process_figures(pid):
    figures = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM", "Threads"):
                figures[key] = int(value.split()[0])
    # A run in flight holds its socket, database and lock files: the fewest
    # over a fifth of a second, so a descriptor kept between runs shows.
    fds = []
    for _ in range(10):
        fds.append(len(os.listdir("/proc/%d/fd" % pid)))
        time.sleep(0.02)
    figures["fds"] = min(fds)
    return figures


def lay_out():
    odbc = os.path.join(work, "odbc")
    os.mkdir(odbc)
    with open(os.path.join(odbc, "odbcinst.ini"), "w") as f:
        f.write("[SQLite3]\nDriver=libsqlite3odbc.so\n")
    with open(os.path.join(odbc, "odbc.ini"), "w") as f:
        f.write("[orvanta_soak]\nDriver=SQLite3\nDatabase=%s\nTimeout=10000\nNoCreat=1\n" % db_file)
    open(os.path.join(odbc, "user-odbc.ini"), "w").close()

    db = sqlite3.connect(db_file)
    text = open(os.path.join(source, "db", "schema", "sqlite.sql")).read()
    for s in text.split("\n\n"):
        s = "\n".join(l for l in s.splitlines() if not l.startswith("--")).strip().rstrip(";")
        if s:
            db.execute(s)
    # Rides driven and invoiced: with start and end status alike, every feedback run reports them again.
    db.executemany("INSERT INTO VELBOHIS (DEBITEUR, PROC_ID, EXTERN_1, FAKTUUR, BEDRAG_15, FAK_OMS_1) "
                   "VALUES (0, 1, ?, 7, 2.5, 'F')", [(str(100 + i),) for i in range(20)])
    db.commit()
    db.close()

    settings = {"Koppelingsmethode_ItemIndex": "1", "P_SQLSERVER_Text": "orvanta_soak", "AutoIn_Checked": "TRUE",
                "AutoBevestigen_Checked": "TRUE", "xInterval_Text": "1", "xBezet_Checked": "TRUE",
                "xbss_Text": "1", "xbes_Text": "1", "xFactuur_Checked": "TRUE", "xfss_Text": "1", "xfes_Text": "1",
                "SoapInlognaam_Text": "soak"}
    xml = ['<?xml version="1.0" encoding="iso-8859-1"?>', "<Configuration>", "  <FOrvanta>",
           "    <FormVersion>0</FormVersion>"]
    xml += ["    <%s>%s</%s>" % (k, v, k) for k, v in settings.items()]
    xml += ["  </FOrvanta>", "</Configuration>", ""]
    with open(os.path.join(work, "MorlekOrvanta.xml"), "w", newline="\r\n") as f:
        f.write("\n".join(xml))
    env = {k: v for k, v in os.environ.items()
           if k not in ("NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID", "JOURNAL_STREAM", "LOGS_DIRECTORY")}
    env.update(ODBCSYSINI=odbc, ODBCINI=os.path.join(odbc, "user-odbc.ini"), ORVANTA_LOCK_DIR=work,
               XDG_STATE_HOME=os.path.join(work, "state"), XDG_CONFIG_HOME=os.path.join(work, "config"),
               ORVANTA_MINUTE_MS=str(a.minute_ms), LC_ALL="C.UTF-8")
    return env


# The faults in turn; each returns what undoes it, called once `seconds` have passed.
def fault_503():
    scenario([{"op": "retrieveTrips", "status": 503, "reason": "Service Unavailable", "times": 1,
               "content_type": "text/html", "body": "<html>Service Unavailable</html>"}])
    return 0, None


def fault_stall():
    scenario([{"op": "retrieveTrips", "stall": 3, "times": 1}])
    return 0, None


def fault_cut_off():
    scenario([{"op": "retrieveTrips", "close": "mid", "times": 1}])
    return 0, None


def fault_file_gone():
    os.rename(db_file, db_file + ".away")
    return 1.5, lambda: os.rename(db_file + ".away", db_file)


def fault_locked():
    locker = sqlite3.connect(db_file, timeout=30, isolation_level=None)
    locker.execute("BEGIN EXCLUSIVE")

    def release():
        locker.execute("ROLLBACK")
        locker.close()
    return 2, release


FAULTS = [("503", fault_503), ("stall", fault_stall), ("cut off", fault_cut_off),
          ("database file gone", fault_file_gone), ("database locked", fault_locked)]

try:
    env = lay_out()
    scenario()
    port_file = os.path.join(work, "port")
    procs.append(subprocess.Popen(
        [sys.executable, os.path.join(source, "tools", "standin", "orvanta-standin"), "--port", "0",
         "--port-file", port_file, "--cert", os.path.join(build, "pki", "server.pem"),
         "--key", os.path.join(build, "pki", "server.key"), "--scenario", os.path.join(work, "scenario.json"),
         "--max-seconds", str(a.seconds + 600)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    deadline = time.time() + 10
    while not os.path.exists(port_file):
        if time.time() > deadline:
            raise SystemExit("the stand-in did not start")
        time.sleep(0.05)
    port = int(open(port_file).read())

    notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    notify.bind(os.path.join(work, "notify"))
    notify.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    env["NOTIFY_SOCKET"] = os.path.join(work, "notify")
    out = open(os.path.join(work, "serve.out"), "w")
    serve = subprocess.Popen([tool, "serve", "--settings", os.path.join(work, "MorlekOrvanta.xml"),
                              "--endpoint", "https://localhost:%d/WebService.asmx" % port,
                              "--ca-file", os.path.join(build, "pki", "ca.pem")],
                             env=env, cwd=work, stdout=out, stderr=subprocess.STDOUT)
    procs.append(serve)

    runs = {"Ritten ophalen": 0, "Bezetmeldingen": 0, "Factuurmeldingen": 0}
    failed = {k: 0 for k in runs}
    ready = False
    started = time.time()
    next_fault, fault_index, undo = started + a.fault_every, 0, None
    warm = warm_runs = None
    faults_done = 0
    next_report = 1000
    print("serve soak: %s, minute = %d ms, %.0f s, work folder %s" % (tool, a.minute_ms, a.seconds, work),
          flush=True)
    while time.time() - started < a.seconds:
        if serve.poll() is not None:
            raise SystemExit("serve ended early (exit %s); see %s" % (serve.returncode, out.name))
        now = time.time()
        if undo and now >= undo[0]:
            undo[1]()
            undo = None
        if ready and not undo and now >= next_fault:
            name, make = FAULTS[fault_index % len(FAULTS)]
            fault_index += 1
            faults_done += 1
            hold, release = make()
            if release:
                undo = (now + hold, release)
            next_fault = now + a.fault_every
        if not select.select([notify], [], [], 0.2)[0]:
            continue
        for line in notify.recv(65536).decode("utf-8", "replace").splitlines():
            if line == "READY=1":
                ready = True
            elif line.startswith("STATUS="):
                # "dd-mm-yyyy hh:mm:ss Ritten ophalen: 2 geboekt, 0 geannuleerd" or "...: fout: ..."
                what = line.partition(" - ")[2]
                for job in runs:
                    if what.startswith(job + ":"):
                        runs[job] += 1
                        failed[job] += what.startswith(job + ": fout: ")
        intake = runs["Ritten ophalen"]
        if warm is None and intake >= a.warm_up:
            warm, warm_runs = process_figures(serve.pid), intake
            print("after %d intake runs (%.0f s): %d KiB resident, %d descriptors, %d threads"
                  % (intake, time.time() - started, warm["VmRSS"], warm["fds"], warm["Threads"]), flush=True)
        elif warm is not None and intake >= next_report:
            f = process_figures(serve.pid)
            print("after %d intake runs (%.0f s): %d KiB resident, %d descriptors, %d threads"
                  % (intake, time.time() - started, f["VmRSS"], f["fds"], f["Threads"]), flush=True)
        if intake >= next_report:
            next_report = (intake // 1000 + 1) * 1000
    if undo:
        undo[1]()
    end, intake = process_figures(serve.pid), runs["Ritten ophalen"]
    elapsed = time.time() - started
    serve.send_signal(signal.SIGTERM)
    try:
        code = serve.wait(timeout=30)
    except subprocess.TimeoutExpired:
        code = "none (killed after 30 s)"
    rides = sqlite3.connect(db_file).execute("SELECT COUNT(*) FROM VELBORIT").fetchone()[0]

    print("%.0f s: %d intake runs (%d ended on a fault), %d status and %d invoice feedback runs (%d and %d failed); "
          "%d faults in turn (%s); %d rides in the database; exit code on SIGTERM: %s"
          % (elapsed, intake, failed["Ritten ophalen"], runs["Bezetmeldingen"], runs["Factuurmeldingen"],
             failed["Bezetmeldingen"], failed["Factuurmeldingen"], faults_done,
             ", ".join(n for n, _ in FAULTS), rides, code))
    if warm is None:
        print("fewer than %d intake runs: no figure (run longer)" % a.warm_up)
    else:
        span = intake - warm_runs
        print("resident memory: %d KiB after %d runs, %d KiB at the end (%+d KiB over %d runs = %+.0f KiB per 1,000 "
              "runs); peak %d KiB" % (warm["VmRSS"], warm_runs, end["VmRSS"], end["VmRSS"] - warm["VmRSS"], span,
                                     (end["VmRSS"] - warm["VmRSS"]) * 1000.0 / max(span, 1), end["VmHWM"]))
        print("open descriptors: %d -> %d; threads: %d -> %d"
              % (warm["fds"], end["fds"], warm["Threads"], end["Threads"]))
    finished = True
finally:
    for proc in reversed(procs):
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
    if finished and not a.keep:
        shutil.rmtree(work, ignore_errors=True)
