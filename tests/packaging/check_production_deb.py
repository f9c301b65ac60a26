#!/usr/bin/env python3
"""A production .deb carries the customer's service host and nothing of the
test set-up: no byte of the test CA (its PEM text, its DER form, its subject
name) and no loopback service host in any file of the package. The program
folder and all in it are root's and writable by no one else (an operator who
could replace the program would run code as the others and as the service);
the maintainer scripts are those of packaging/, and the default settings
file they lay down is there.

usage: check_production_deb.py DEB HOST TEST_CA_PEM PACKAGING_DIR
"""
import base64
import os
import subprocess
import sys
import tempfile

deb, host, ca_pem, packaging = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]

pem_lines = [l.strip() for l in open(ca_pem) if l.strip() and not l.startswith("-----")]
der = base64.b64decode("".join(pem_lines))
subject = subprocess.run(["openssl", "x509", "-in", ca_pem, "-noout", "-subject", "-nameopt", "RFC2253"],
                         check=True, capture_output=True, text=True).stdout.strip()
common_name = subject.split("CN=", 1)[1].split(",")[0]
forbidden = {"test CA PEM line": [l.encode() for l in pem_lines if len(l) >= 40],
             "test CA DER": [der],
             "test CA subject": [common_name.encode()],
             "loopback host": [b"localhost", b"127.0.0.1", b"[::1]"]}

problems = []
with tempfile.TemporaryDirectory() as root:
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    found_host = set()
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            data = open(path, "rb").read()
            shown = os.path.relpath(path, root)
            for what, needles in forbidden.items():
                if any(n in data for n in needles):
                    problems.append(f"{shown}: holds the {what}")
            if host.encode() in data:
                found_host.add(shown)
    for exe in ("opt/orvanta/orvanta", "opt/orvanta/orvanta-tool"):
        if exe not in found_host:
            problems.append(f"{exe}: does not hold the service host {host}")

listing = subprocess.run(["dpkg-deb", "--contents", deb], check=True, capture_output=True, text=True).stdout
paths = set()
for line in listing.splitlines():
    mode, owner, _size, _date, _time, path = line.split(None, 5)
    path = path.split(" -> ")[0].lstrip(".")
    paths.add(path.rstrip("/"))
    if path.startswith("/opt/orvanta") and (owner != "root/root" or mode[5] == "w" or mode[8] == "w"):
        problems.append(f"{path}: {mode} {owner}, not root's alone to write")
if "/usr/share/orvanta/MorlekOrvanta.xml" not in paths:
    problems.append("no default settings file /usr/share/orvanta/MorlekOrvanta.xml")
with tempfile.TemporaryDirectory() as control:
    subprocess.run(["dpkg-deb", "--control", deb, control], check=True)
    for script in ("postinst", "prerm", "postrm"):
        shipped = os.path.join(control, script)
        if not os.path.exists(shipped):
            problems.append(f"no {script}")
        elif open(shipped, "rb").read() != open(os.path.join(packaging, script), "rb").read():
            problems.append(f"{script}: not packaging/{script}")
        elif not os.access(shipped, os.X_OK):
            problems.append(f"{script}: not executable")

for p in problems:
    print(p)
if problems:
    sys.exit(1)
print(f"production package for {host}: no test CA, no loopback host, the program folder root's")
