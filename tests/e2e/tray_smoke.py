#!/usr/bin/env python3
"""The real orvanta under Xvfb with a real notification area (trayer): the icon
is embedded, the window hides to it and comes back, every page is shot as a
test artifact, and the close question ends the program, which writes its
settings file back with what it loaded (passwords protected).

usage: tray_smoke.py ORVANTA_BINARY SCREENSHOT_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from xsession import start_desktop, stop_all, tray_children, wait_for

binary, shots = sys.argv[1], sys.argv[2]
os.makedirs(shots, exist_ok=True)
procs = []


def start(args, **kw):
    p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    procs.append(p)
    return p


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, env=env).stdout


def window_tree():
    return run("xwininfo", "-root", "-tree")


def icon_in_tray():
    # The icon window (class "orvanta") sits inside trayer's panel.
    for child in tray_children(window_tree()):
        if '("orvanta"' in child:
            return re.search(r"(0x[0-9a-f]+)", child).group(1)
    return None


def is_viewable(wid):
    return "IsViewable" in run("xwininfo", "-id", wid)


def main_window():
    out = run("xdotool", "search", "--name", "Velbo Morlek")
    ids = [i for i in out.split() if i]
    return ids[0] if ids else None


try:
    # Under the sanitizers the leak check is the unit tests' job, not the desktop run's.
    env = start_desktop(dict(os.environ, ASAN_OPTIONS="detect_leaks=0"), procs)
    time.sleep(0.5)
    # A copy of the program in a folder of its own: the settings file lives beside it.
    home = tempfile.mkdtemp()
    program = os.path.join(home, "orvanta")
    shutil.copy2(binary, program)
    settings = os.path.join(home, "MorlekOrvanta.xml")
    with open(settings, "wb") as f:
        f.write(b'<?xml version="1.0" encoding="iso-8859-1"?>\r\n<Configuration>\r\n  <FOrvanta>\r\n'
                b'    <FormVersion>0</FormVersion>\r\n    <xInterval_Text>7</xInterval_Text>\r\n'
                b'    <P_SQLSERVER_Text>demo-dsn</P_SQLSERVER_Text>\r\n'
                b'    <SoapWachtwoord_Text>zo-geheim</SoapWachtwoord_Text>\r\n  </FOrvanta>\r\n</Configuration>\r\n')
    env["XDG_CONFIG_HOME"] = os.path.join(home, "config")  # the password key, not in the real home
    started = time.time()
    app = start([program], env=env, cwd=tempfile.mkdtemp())

    def window_unless_ended():
        if app.poll() is not None:
            raise SystemExit("orvanta ended with %d before showing its window" % app.returncode)
        return main_window()

    wid = wait_for("the main window", window_unless_ended, 60)  # a sanitizer build starts slowly
    print("window shown after %.2f s" % (time.time() - started))
    icon = wait_for("the icon in the notification area", icon_in_tray)
    print("icon embedded in the tray:", icon)

    # Every page, by a click on its tab (the tab strip runs along y = 288; the
    # x positions follow from the tab texts in Arial 13 px).
    tabs = [("acties", 30), ("parameters", 105), ("logboek", 189), ("database", 266), ("instellingen", 351),
            ("retour", 428), ("soap", 487)]
    for page, x in tabs:
        run("xdotool", "mousemove", "--window", wid, str(x), "288", "click", "1")
        time.sleep(0.3)
        run("import", "-window", wid, os.path.join(shots, "xvfb-%s.png" % page))
    run("xdotool", "mousemove", "--window", wid, "30", "288", "click", "1")
    for page in ["acties", "soap"]:
        path = os.path.join(shots, "xvfb-%s.png" % page)
        if not os.path.exists(path) or os.path.getsize(path) < 5000:
            raise SystemExit("no usable screenshot " + path)

    # Hide to the tray with the toolbar's hide button, back with a double click on the icon.
    run("xdotool", "mousemove", "--window", wid, "14", "14", "click", "1")
    wait_for("the window to hide", lambda: not is_viewable(wid))
    run("xdotool", "mousemove", "--window", icon, "10", "10", "click", "--repeat", "2", "--delay", "80", "1")
    wait_for("the window to come back", lambda: is_viewable(wid))

    # The toolbar's close button, then "&Ja" (the default button) in the close question.
    run("xdotool", "mousemove", "--window", wid, "47", "14", "click", "1")
    box = wait_for("the close question",
                   lambda: [i for i in run("xdotool", "search", "--name", "bevestiging").split() if i])
    run("xdotool", "key", "--window", box[0], "Return")
    code = app.wait(timeout=10)
    if code != 0:
        raise SystemExit("orvanta ended with %d" % code)
    print("closed through the close question")
    written = open(settings, "rb").read()
    for expected in [b"<xInterval_Text>7</xInterval_Text>", b"<P_SQLSERVER_Text>demo-dsn</P_SQLSERVER_Text>",
                     b"<SoapWachtwoord_Text>ORVP1:", b"<StandaardLocaties_Lines>\r\n      <Item0>KWSL=1</Item0>"]:
        if expected not in written:
            raise SystemExit("settings file lacks %r" % expected)
    if b"zo-geheim" in written:
        raise SystemExit("the password is still in clear")
    print("settings written back with the loaded values")
finally:
    stop_all(procs)
print("1 passed, 0 failed")
