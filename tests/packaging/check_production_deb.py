#!/usr/bin/env python3
"""A production .deb carries the customer's service host and nothing of the
test set-up: no byte of the test CA (its PEM text, its DER form, its subject
name) and no loopback service host in any file of the package.

usage: check_production_deb.py DEB HOST TEST_CA_PEM
"""
import base64
import os
import subprocess
import sys
import tempfile

deb, host, ca_pem = sys.argv[1], sys.argv[2], sys.argv[3]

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

for p in problems:
    print(p)
if problems:
    sys.exit(1)
print(f"production package for {host}: no test CA, no loopback host")
