"""A headless desktop for the end-to-end scripts: Xvfb on a free display and a
real notification area (trayer), and their orderly end."""
import atexit
import os
import shutil
import subprocess
import tempfile
import time


def start_desktop(env, procs, tray=True):
    """Starts Xvfb (and trayer); returns env with DISPLAY and the X11 tray path set."""
    read, write = os.pipe()
    procs.append(subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-noreset"],
                                  pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    os.close(write)
    # Xvfb writes the number and the newline separately and dies if the pipe is
    # closed in between: read up to the newline.
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.strip():
        raise SystemExit("Xvfb did not start")
    runtime = tempfile.mkdtemp()
    atexit.register(shutil.rmtree, runtime, True)
    env = dict(env, DISPLAY=":" + number.decode().strip(), XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)  # Qt then takes the X11 tray path
    if tray:
        procs.append(subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                                       "--height", "32", "--SetDockType", "true", "--transparent", "false"],
                                      env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    return env


def demo_environment(source, build, demo, port):
    """Lays out a demo folder with scripts/demo-setup; returns the environment it names."""
    env = dict(os.environ, ORVANTA_BUILD_DIR=build, ORVANTA_DEMO_PORT=port)
    subprocess.run([os.path.join(source, "scripts", "demo-setup"), demo], check=True, env=env,
                   stdout=subprocess.DEVNULL, cwd=source)
    for line in open(os.path.join(demo, "env")):
        key, value = line.replace("export ", "").strip().split("=", 1)
        env[key] = value
    return env


def wait_for(what, check, seconds=10, every=0.1):
    """Polls check until it gives a true value, which it returns; ends the test after seconds."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = check()
        if value:
            return value
        time.sleep(every)
    raise SystemExit("timed out waiting for " + what)


def stop_all(procs):
    """Ends what was started, newest first."""
    for p in reversed(procs):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()


def tray_children(tree):
    """The lines of `xwininfo -root -tree` output for the windows inside trayer's panel."""
    lines = tree.splitlines()
    for i, line in enumerate(lines):
        if '"panel"' in line:
            indent = len(line) - len(line.lstrip())
            inside = []
            for child in lines[i + 1:]:
                if len(child) - len(child.lstrip()) <= indent:
                    break
                inside.append(child)
            return inside
    return []
