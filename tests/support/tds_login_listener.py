#!/usr/bin/env python3
"""Answers the TDS pre-login of one client on loopback, then decodes the LOGIN7
packet it sends and writes what arrived (user, password, database, server) as
JSON. Shows what an ODBC driver really sends; no SQL Server is involved."""
import json
import socket
import struct
import sys


def read_packet(conn):
    header = b""
    while len(header) < 8:
        chunk = conn.recv(8 - len(header))
        if not chunk:
            raise EOFError("client closed")
        header += chunk
    ptype, status, length = struct.unpack(">BBH", header[:4])
    body = b""
    while len(body) < length - 8:
        chunk = conn.recv(length - 8 - len(body))
        if not chunk:
            raise EOFError("client closed")
        body += chunk
    return ptype, body


def prelogin_response():
    # VERSION (token 0) and ENCRYPTION (token 1) = not supported, so the login stays readable.
    version = struct.pack(">IH", 0x0F000000, 0)
    encryption = b"\x02"
    options_len = 5 * 2 + 1
    payload = struct.pack(">BHH", 0, options_len, len(version))
    payload += struct.pack(">BHH", 1, options_len + len(version), len(encryption))
    payload += b"\xff" + version + encryption
    return struct.pack(">BBHHBB", 0x04, 0x01, 8 + len(payload), 0, 1, 0) + payload


def unscramble(data):
    out = bytearray()
    for b in data:
        b ^= 0xA5
        out.append(((b & 0x0F) << 4) | (b >> 4))
    return bytes(out)


def decode_login(body):
    fields = {}
    names = ["host", "user", "password", "app", "server", "extension", "library", "language", "database"]
    for i, name in enumerate(names):
        offset, count = struct.unpack_from("<HH", body, 36 + 4 * i)
        raw = body[offset:offset + 2 * count]
        if name == "password":
            raw = unscramble(raw)
        if name != "extension":
            fields[name] = raw.decode("utf-16-le", errors="replace")
    return fields


def main():
    port_file, out_file = sys.argv[1], sys.argv[2]
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(60)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.getsockname()[1]))
    import os
    os.replace(port_file + ".tmp", port_file)
    conn, _ = server.accept()
    conn.settimeout(30)
    ptype, _ = read_packet(conn)
    if ptype != 0x12:
        raise SystemExit("expected a pre-login packet, got type %d" % ptype)
    conn.sendall(prelogin_response())
    ptype, body = read_packet(conn)
    if ptype != 0x10:
        raise SystemExit("expected a LOGIN7 packet, got type %d" % ptype)
    with open(out_file, "w", encoding="utf-8") as f:
        json.dump(decode_login(body), f)
    conn.close()


if __name__ == "__main__":
    main()
