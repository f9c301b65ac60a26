#!/usr/bin/env python3
"""Answers the TDS pre-login of one client on loopback, then decodes the LOGIN7
packet it sends and writes what arrived (user, password, database, server) as
JSON. Shows what an ODBC driver really sends; no SQL Server is involved."""
import json
import sys

from tds_listener import LOGIN7, PRELOGIN, decode_login, listen, prelogin_response, read_message, read_packet


def main():
    port_file, out_file = sys.argv[1], sys.argv[2]
    server = listen(port_file)
    server.settimeout(60)
    conn, _ = server.accept()
    conn.settimeout(30)
    ptype, _, _ = read_packet(conn)
    if ptype != PRELOGIN:
        raise SystemExit("expected a pre-login packet, got type %d" % ptype)
    conn.sendall(prelogin_response())
    ptype, body = read_message(conn)
    if ptype != LOGIN7:
        raise SystemExit("expected a LOGIN7 packet, got type %d" % ptype)
    with open(out_file, "w", encoding="utf-8") as f:
        json.dump(decode_login(body), f)
    conn.close()


if __name__ == "__main__":
    main()
