#!/usr/bin/env python3
"""The real orvanta.exe under Wine on Xvfb with a notification area (trayer):
its window shows the caption with the version of its own resource, and its
icon docks into the tray. In a Wine prefix of its own.

usage: windows_tray_run.py WINE-RUN ORVANTA.exe VERSION PREFIX
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from xsession import start_desktop, stop_all, tray_children, wait_for

wine_run, binary, version, prefix = sys.argv[1:5]
procs = []


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, env=env).stdout


def icon_in_tray():
    # Wine's tray icon window sits inside trayer's panel.
    for child in tray_children(run("xwininfo", "-root", "-tree")):
        found = re.search(r"(0x[0-9a-f]+)", child)
        if found:
            return found.group(1)
    return None


def captioned_window():
    ids = [i for i in run("xdotool", "search", "--name", "Velbo Morlek").split() if i]
    for wid in ids:
        name = run("xdotool", "getwindowname", wid).strip()
        if name:
            return name
    return None


def end_prefix():
    # Wine's desktop process keeps the display it started with: a prefix of
    # this run's own, its server ended before and after.
    subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix), capture_output=True)


try:
    end_prefix()
    shutil.rmtree(prefix, ignore_errors=True)
    env = start_desktop(dict(os.environ, ORVANTA_WINEPREFIX=prefix), procs)
    # Linux Qt's platform (xcb) is not one of Windows Qt's.
    env = {k: v for k, v in env.items() if not k.startswith("QT_")}
    # A copy of the program in a folder of its own: the settings file lives beside it.
    home = tempfile.mkdtemp()
    program = os.path.join(home, "orvanta.exe")
    shutil.copy2(binary, program)
    with open(os.path.join(home, "MorlekOrvanta.xml"), "wb") as f:
        f.write(b'<?xml version="1.0" encoding="iso-8859-1"?>\r\n<Configuration>\r\n  <FOrvanta>\r\n'
                b'    <FormVersion>0</FormVersion>\r\n    <xInterval_Text>7</xInterval_Text>\r\n'
                b'    <P_SQLSERVER_Text>demo-dsn</P_SQLSERVER_Text>\r\n  </FOrvanta>\r\n</Configuration>\r\n')
    app = subprocess.Popen([wine_run, program], env=env, cwd=home,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    procs.append(app)
    caption = wait_for("the main window", captioned_window, 90)
    print("caption:", caption)
    if "v" + version not in caption:
        sys.exit("the caption does not show the version %s of the resource: %s" % (version, caption))
    wait_for("the icon in the notification area", icon_in_tray, 30)
    print("windows tray run ok")
finally:
    stop_all(procs)
    end_prefix()
