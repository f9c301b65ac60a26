#!/usr/bin/env python3
"""A loopback stand-in for SQL Server's side of TDS 7.4, enough for an ODBC
driver to log in and run statements, so that tests can read off the wire what
the driver really sends. No SQL Server is involved and nothing is stored.

    tds_listener.py PORT_FILE OUT_FILE [RESULTS_FILE]

Writes the chosen port to PORT_FILE, then serves clients until killed. Every
request is appended to OUT_FILE as one JSON line:

    {"kind": "login", "user": ..., "database": ..., ...}
    {"kind": "batch", "sql": "..."}
    {"kind": "rpc", "proc": "sp_prepexec", "params": [
        {"name": "@P1", "type": "NVARCHAR", "size": 8, "declared": "NVARCHAR(8)",
         "output": false, "null": false, "value": "Łukasz 漢"}, ...]}
    {"kind": "tm", "request": "BEGIN" | "COMMIT" | "ROLLBACK" | ..., ["begin_new": true]}
    {"kind": "attention"}

Parameter values are written as text: characters exactly as sent, decimals
with every digit of their scale ("12.3450"), date-times as
"yyyy-mm-dd hh:mm:ss" (a fraction only when there is one); "value" is null
and "null" true for a NULL. DECIMAL/NUMERIC carry "precision" and "scale",
the sized types "size" (characters for text, "max" for the MAX types). Drivers
may send parameters unnamed: those of the system procedures get their
documented names (@handle, @params, @stmt ...), the statement's own ones the
names and "declared" types of the declaration (@params) the call carries.

Every statement succeeds: one changing rows counts 1 row, a SELECT gives an
empty result with a column per item of its select list, unless RESULTS_FILE
(JSON, read at every request) holds an answer whose "match" is part of the
statement (a list of such answers; the first that fits is taken):

    {"match": "FROM Constanten", "columns": [["con_land", "nvarchar"],
     ["con_tarief", "int"]], "rows": [["NL", 7]]}
        a SELECT answers with these columns and rows;
    {"match": "UPDATE planning", "count": 3}
        a statement changing rows counts this many;
    {"match": "UPDATE planning", "silent": true}
        from this statement on the session answers nothing at all, not even
        a cancel (a server that stopped answering);
    {"match": "INSERT INTO planning", "error_after_count": {"number": 50000,
     "message": "...", ["count_in": "DONEINPROC", "count": 1, "state": 1,
     "class": 16, "server": "...", "proc": "...", "line": 1]}}
        a statement changing rows answers with a count, more to come, then
        the ERROR, then the statement's DONE with the error bit (in an RPC a
        DONEINPROC, the call then ending with its return status and a
        DONEPROC that has the error bit too). "count_in" is the token the
        count comes in: DONEINPROC as SQL Server sends it for a statement of
        a trigger (one without SET NOCOUNT ON that changes a row and then
        raises the error), DONEPROC as it ends a procedure the statement
        runs (after its return status), DONE as it ends an earlier statement
        of a batch (SQL Server sends that only in answer to a batch). FreeTDS
        ends SQLExecute at a DONE or DONEPROC with a count, not at a
        DONEINPROC: only after the first two is the error left for
        SQLMoreResults.

Layouts follow Microsoft's MS-TDS documentation."""
import datetime
import json
import os
import re
import socket
import struct
import sys
import threading
import time

PRELOGIN, LOGIN7, SQL_BATCH, RPC, TABULAR, ATTENTION, TM_REQUEST = 0x12, 0x10, 0x01, 0x03, 0x04, 0x06, 0x0E
PACKET_SIZE = 4096
# SQL_Latin1_General_CP1_CI_AS: LCID 0x0409, CI/AI/KI/WI flags, sort id 52.
COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])

PROC_IDS = {1: "sp_cursor", 2: "sp_cursoropen", 3: "sp_cursorprepare", 4: "sp_cursorexecute",
            5: "sp_cursorprepexec", 6: "sp_cursorunprepare", 7: "sp_cursorfetch", 8: "sp_cursoroption",
            9: "sp_cursorclose", 10: "sp_executesql", 11: "sp_prepare", 12: "sp_execute",
            13: "sp_prepexec", 14: "sp_prepexecrpc", 15: "sp_unprepare"}
TM_REQUESTS = {0: "GET_DTC_ADDRESS", 1: "PROPAGATE", 5: "BEGIN", 6: "PROMOTE", 7: "COMMIT", 8: "ROLLBACK", 9: "SAVE"}


# ---- packets ----

def _read_exactly(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError("client closed")
        data += chunk
    return data


def read_packet(conn):
    """One packet: its type, status and body."""
    header = _read_exactly(conn, 8)
    ptype, status, length = struct.unpack(">BBH", header[:4])
    return ptype, status, _read_exactly(conn, length - 8)


def read_message(conn):
    """A whole message: the packets up to the one marked end-of-message."""
    ptype, status, body = read_packet(conn)
    while not status & 0x01:
        _, status, more = read_packet(conn)
        body += more
    return ptype, body


def send_message(conn, ptype, payload, packet_size=PACKET_SIZE):
    room = packet_size - 8
    chunks = [payload[i:i + room] for i in range(0, len(payload), room)] or [b""]
    out = b""
    for number, chunk in enumerate(chunks, 1):
        last = number == len(chunks)
        out += struct.pack(">BBHHBB", ptype, 0x01 if last else 0x00, 8 + len(chunk), 0, number % 256, 0) + chunk
    conn.sendall(out)


# ---- pre-login and login ----

def prelogin_response():
    # VERSION (token 0) and ENCRYPTION (token 1) = not supported, so the login stays readable.
    version = struct.pack(">IH", 0x10000000, 0)
    encryption = b"\x02"
    options_len = 5 * 2 + 1
    payload = struct.pack(">BHH", 0, options_len, len(version))
    payload += struct.pack(">BHH", 1, options_len + len(version), len(encryption))
    payload += b"\xff" + version + encryption
    return struct.pack(">BBHHBB", TABULAR, 0x01, 8 + len(payload), 0, 1, 0) + payload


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
    fields["packet_size"] = struct.unpack_from("<I", body, 8)[0]
    return fields


# ---- tokens the server sends ----

def b_varchar(text):
    raw = text.encode("utf-16-le")
    return bytes([len(raw) // 2]) + raw


def b_varbyte(raw):
    return bytes([len(raw)]) + raw


def envchange(kind, new, old):
    body = bytes([kind]) + new + old
    return b"\xe3" + struct.pack("<H", len(body)) + body


def loginack():
    body = b"\x01" + bytes([0x74, 0x00, 0x00, 0x04]) + b_varchar("Microsoft SQL Server") + bytes([16, 0, 0x10, 0x00])
    return b"\xad" + struct.pack("<H", len(body)) + body


def done(token=0xFD, status=0x0000, count=0, curcmd=0):
    return bytes([token]) + struct.pack("<HHQ", status, curcmd, count)


DONE_MORE, DONE_ERROR, DONE_COUNT, DONE_ATTN = 0x0001, 0x0002, 0x0010, 0x0020
# CURCMD of a DONE: the statement it ends.
CMD_INSERT, CMD_UPDATE, CMD_EXECUTE = 0xC3, 0xC5, 0xE0


def error_token(number, state, severity, message, server, proc, line):
    body = (struct.pack("<iBB", number, state, severity) + struct.pack("<H", len(message.encode("utf-16-le")) // 2)
            + message.encode("utf-16-le") + b_varchar(server) + b_varchar(proc) + struct.pack("<i", line))
    return b"\xaa" + struct.pack("<H", len(body)) + body


def count_then_error(spec, inside_proc):
    """A count (a trigger's statement, a procedure run or an earlier
    statement ending), then an error, then the end of the statement, failed."""
    token = spec.get("count_in", "DONEINPROC")
    count = int(spec.get("count", 1))
    if token == "DONEINPROC":
        out = done(0xFF, DONE_MORE | DONE_COUNT, count, CMD_UPDATE)
    elif token == "DONEPROC":
        out = b"\x79" + struct.pack("<i", 0) + done(0xFE, DONE_MORE | DONE_COUNT, count, CMD_EXECUTE)
    elif token == "DONE":
        out = done(0xFD, DONE_MORE | DONE_COUNT, count, CMD_UPDATE)
    else:
        raise ValueError("count_in %r is not understood" % token)
    out += error_token(int(spec["number"]), int(spec.get("state", 1)), int(spec.get("class", 16)), spec["message"],
                       spec.get("server", "TDSLISTENER"), spec.get("proc", "trg_planning"), int(spec.get("line", 1)))
    if inside_proc:
        return out + done(0xFF, DONE_MORE | DONE_ERROR, 0, CMD_INSERT)
    return out + done(0xFD, DONE_ERROR, 0, CMD_INSERT)


def login_response(login):
    database = login.get("database") or "master"
    return (envchange(1, b_varchar(database), b_varchar("master"))
            + envchange(7, b_varbyte(COLLATION), b_varbyte(b""))
            + envchange(2, b_varchar("us_english"), b_varchar(""))
            + loginack()
            + envchange(4, b_varchar(str(PACKET_SIZE)), b_varchar(str(login.get("packet_size") or PACKET_SIZE)))
            + done())


def column_type(kind):
    """TYPE_INFO and a value writer for a result column."""
    kind = kind.lower()
    if kind == "int":
        return b"\x26\x04", lambda v: b"\x00" if v is None else b"\x04" + struct.pack("<i", int(v))
    if kind == "bigint":
        return b"\x26\x08", lambda v: b"\x00" if v is None else b"\x08" + struct.pack("<q", int(v))

    def nvarchar(v):
        if v is None:
            return b"\xff\xff"
        raw = str(v).encode("utf-16-le")
        return struct.pack("<H", len(raw)) + raw
    return b"\xe7" + struct.pack("<H", 8000) + COLLATION, nvarchar


def result_set(columns, rows, inside_proc):
    meta = struct.pack("<H", len(columns))
    writers = []
    for name, kind in columns:
        type_info, writer = column_type(kind)
        meta += struct.pack("<IH", 0, 0x0001) + type_info + b_varchar(name)
        writers.append(writer)
    out = b"\x81" + meta
    for row in rows:
        out += b"\xd1" + b"".join(w(v) for w, v in zip(writers, row))
    if inside_proc:
        return out + done(0xFF, DONE_MORE | DONE_COUNT, len(rows), 0xC1)
    return out + done(0xFD, DONE_COUNT, len(rows), 0xC1)


# ---- what the client sends ----

class Reader:
    def __init__(self, data, pos=0):
        self.data, self.pos = data, pos

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("message ends early")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def unpack(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return self.unpack("<H")[0]

    def u32(self):
        return self.unpack("<I")[0]

    def b_varchar(self):
        return self.take(2 * self.u8()).decode("utf-16-le")

    def done(self):
        return self.pos >= len(self.data)


def skip_all_headers(r):
    total = r.u32()
    r.take(total - 4)


FIXED = {0x30: ("TINYINT", 1), 0x32: ("BIT", 1), 0x34: ("SMALLINT", 2), 0x38: ("INT", 4), 0x7F: ("BIGINT", 8),
         0x3B: ("REAL", 4), 0x3E: ("FLOAT", 8), 0x3A: ("SMALLDATETIME", 4), 0x3D: ("DATETIME", 8),
         0x3C: ("MONEY", 8), 0x7A: ("SMALLMONEY", 4)}
BYTELEN = {0x26: "INTN", 0x68: "BIT", 0x6D: "FLTN", 0x6E: "MONEYN", 0x6F: "DATETIMN", 0x24: "UNIQUEIDENTIFIER",
           0x6A: "DECIMAL", 0x6C: "NUMERIC", 0x37: "DECIMAL", 0x3F: "NUMERIC",
           0x27: "VARCHAR", 0x2F: "CHAR", 0x25: "VARBINARY", 0x2D: "BINARY"}
USHORTLEN = {0xE7: "NVARCHAR", 0xEF: "NCHAR", 0xA7: "VARCHAR", 0xAF: "CHAR", 0xA5: "VARBINARY", 0xAD: "BINARY"}
LONGLEN = {0x63: "NTEXT", 0x23: "TEXT", 0x22: "IMAGE"}
SCALED = {0x29: "TIME", 0x2A: "DATETIME2", 0x2B: "DATETIMEOFFSET"}
SIZED_NAMES = {"INTN": {1: "TINYINT", 2: "SMALLINT", 4: "INT", 8: "BIGINT"}, "FLTN": {4: "REAL", 8: "FLOAT"},
               "MONEYN": {4: "SMALLMONEY", 8: "MONEY"}, "DATETIMN": {4: "SMALLDATETIME", 8: "DATETIME"}}


def decimal_text(sign, magnitude, scale):
    digits = str(magnitude).rjust(scale + 1, "0")
    text = digits[:-scale] + "." + digits[-scale:] if scale else digits
    return ("-" if sign == 0 and magnitude else "") + text


def date_text(days_since_0001):
    return (datetime.date(1, 1, 1) + datetime.timedelta(days=days_since_0001)).isoformat()


def time_text(units, scale):
    seconds, fraction = divmod(units, 10 ** scale)
    text = "%02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)
    return text + ("." + str(fraction).rjust(scale, "0") if fraction else "")


def fixed_value(name, raw):
    if name in ("TINYINT",):
        return str(raw[0])
    if name in ("BIT",):
        return str(raw[0] & 1)
    if name in ("SMALLINT", "INT", "BIGINT"):
        return str(int.from_bytes(raw, "little", signed=True))
    if name in ("REAL", "FLOAT"):
        return repr(struct.unpack("<f" if len(raw) == 4 else "<d", raw)[0])
    if name == "MONEY":
        high, low = struct.unpack("<iI", raw)
        return decimal_text(1 if high >= 0 else 0, abs((high << 32) | low), 4)
    if name == "SMALLMONEY":
        v = struct.unpack("<i", raw)[0]
        return decimal_text(1 if v >= 0 else 0, abs(v), 4)
    if name == "DATETIME":
        days, ticks = struct.unpack("<iI", raw)
        day = datetime.date(1900, 1, 1) + datetime.timedelta(days=days)
        ms = round(ticks * 10 / 3)
        seconds, ms = divmod(ms, 1000)
        text = "%s %02d:%02d:%02d" % (day.isoformat(), seconds // 3600, seconds // 60 % 60, seconds % 60)
        return text + (".%03d" % ms if ms else "")
    if name == "SMALLDATETIME":
        days, minutes = struct.unpack("<HH", raw)
        day = datetime.date(1900, 1, 1) + datetime.timedelta(days=days)
        return "%s %02d:%02d:00" % (day.isoformat(), minutes // 60, minutes % 60)
    return raw.hex()


def text_value(raw, unicode):
    # Strict decoding: bytes that are no valid text show as an error, not as lookalike characters.
    if unicode:
        return raw.decode("utf-16-le", errors="surrogatepass")
    return raw.decode("cp1252", errors="replace")


def read_plp(r):
    total = r.unpack("<Q")[0]
    if total == 0xFFFFFFFFFFFFFFFF:
        return None
    raw = b""
    while True:
        n = r.u32()
        if n == 0:
            return raw
        raw += r.take(n)


def read_param_value(r):
    """TYPE_INFO followed by the value: a description of both."""
    t = r.u8()
    p = {}
    if t in FIXED:
        name, size = FIXED[t]
        p["type"] = name
        p["value"] = fixed_value(name, r.take(size))
    elif t in BYTELEN:
        name = BYTELEN[t]
        size = r.u8()
        if name in ("DECIMAL", "NUMERIC"):
            p["precision"], p["scale"] = r.u8(), r.u8()
        elif name in ("VARCHAR", "CHAR", "VARBINARY", "BINARY"):
            p["size"] = size
        n = r.u8()
        raw = r.take(n) if n else None
        name = SIZED_NAMES.get(name, {}).get(size, name)
        p["type"] = name
        if raw is None:
            p["value"] = None
        elif name in ("DECIMAL", "NUMERIC"):
            p["value"] = decimal_text(raw[0], int.from_bytes(raw[1:], "little"), p["scale"])
        elif name in ("VARCHAR", "CHAR"):
            p["value"] = text_value(raw, False)
        elif name in {n for n, _ in FIXED.values()}:
            p["value"] = fixed_value(name, raw)
        else:
            p["value"] = raw.hex()
    elif t in USHORTLEN:
        name = USHORTLEN[t]
        size = r.u16()
        unicode = name in ("NVARCHAR", "NCHAR")
        textual = name in ("NVARCHAR", "NCHAR", "VARCHAR", "CHAR")
        if textual:
            p["collation"] = r.take(5).hex()
        p["type"] = name
        p["size"] = "max" if size == 0xFFFF else (size // 2 if unicode else size)
        if size == 0xFFFF:
            raw = read_plp(r)
        else:
            n = r.u16()
            raw = None if n == 0xFFFF else r.take(n)
        p["value"] = None if raw is None else text_value(raw, unicode) if textual else raw.hex()
    elif t in LONGLEN:
        name = LONGLEN[t]
        r.u32()  # the declared maximum
        if name != "IMAGE":
            p["collation"] = r.take(5).hex()
        p["type"] = name
        n = r.unpack("<i")[0]
        raw = None if n < 0 else r.take(n)
        p["value"] = None if raw is None else text_value(raw, name == "NTEXT") if name != "IMAGE" else raw.hex()
    elif t == 0x28:
        p["type"] = "DATE"
        n = r.u8()
        p["value"] = date_text(int.from_bytes(r.take(n), "little")) if n else None
    elif t in SCALED:
        name = SCALED[t]
        scale = r.u8()
        p["type"], p["scale"] = name, scale
        n = r.u8()
        raw = r.take(n) if n else None
        if raw is None:
            p["value"] = None
        else:
            time_len = 3 if scale <= 2 else 4 if scale <= 4 else 5
            text = time_text(int.from_bytes(raw[:time_len], "little"), scale)
            if name != "TIME":
                text = date_text(int.from_bytes(raw[time_len:time_len + 3], "little")) + " " + text
            if name == "DATETIMEOFFSET":
                offset = int.from_bytes(raw[time_len + 3:time_len + 5], "little", signed=True)
                text += " %+03d:%02d" % (int(offset / 60), abs(offset) % 60)
            p["value"] = text
    else:
        raise ValueError("type 0x%02x is not understood" % t)
    p["null"] = p["value"] is None
    return p


def decode_rpc(body):
    """The procedures of one RPC request, each with its parameters."""
    r = Reader(body)
    skip_all_headers(r)
    calls = []
    while not r.done():
        n = r.u16()
        proc = PROC_IDS.get(r.u16(), "proc#?") if n == 0xFFFF else r.take(2 * n).decode("utf-16-le")
        r.u16()  # option flags
        params = []
        while not r.done() and r.data[r.pos] not in (0xFF, 0x80):
            name = r.b_varchar()
            status = r.u8()
            p = {"name": name, "output": bool(status & 0x01)}
            p.update(read_param_value(r))
            params.append(p)
        call = {"kind": "rpc", "proc": proc, "params": params}
        name_params(call)
        calls.append(call)
        if not r.done():
            r.u8()  # batch separator
    return calls


def split_top_level(text):
    """Items of a comma list, commas inside parentheses kept: "@P1 INT,@P2 DECIMAL(18,4)"."""
    items, depth, item = [], 0, ""
    for c in text:
        depth += c == "("
        depth -= c == ")"
        if c == "," and depth == 0:
            items.append(item)
            item = ""
        else:
            item += c
    return items + [item]


# The fixed parameters of the system procedures, which drivers may send unnamed.
SYSTEM_PARAMS = {"sp_prepexec": ["@handle", "@params", "@stmt"], "sp_prepare": ["@handle", "@params", "@stmt"],
                 "sp_executesql": ["@stmt", "@params"], "sp_execute": ["@handle"], "sp_unprepare": ["@handle"],
                 "sp_cursoropen": ["@cursor", "@stmt", "@scrollopt", "@ccopt", "@rowcount", "@params"],
                 "sp_cursorclose": ["@cursor"]}


def name_params(call):
    """Names the parameters of a system procedure, and gives the statement's
    own ones the names and types their declaration (@params) gives them: the
    declared type is what the server takes the value as."""
    params = call["params"]
    fixed = SYSTEM_PARAMS.get(call["proc"].lower())
    if not fixed:
        return
    for p, name in zip(params, fixed):
        if not p["name"]:
            p["name"] = name
    declaration = next((p for p in params if p["name"].lower() == "@params"), None)
    if declaration is None or declaration["value"] is None:
        return
    items = [d.strip() for d in split_top_level(declaration["value"]) if d.strip()]
    for p, item in zip(params[len(fixed):], items):
        name, _, declared = item.partition(" ")
        if not p["name"]:
            p["name"] = name
        p["declared"] = declared.strip()


def decode_batch(body):
    r = Reader(body)
    skip_all_headers(r)
    return r.data[r.pos:].decode("utf-16-le", errors="surrogatepass")


def decode_tm(body):
    """The request's name, and whether a new transaction is to follow a
    commit or rollback at once (fBeginXact)."""
    r = Reader(body)
    skip_all_headers(r)
    request = TM_REQUESTS.get(r.u16(), "?")
    begin_new = False
    if request in ("COMMIT", "ROLLBACK"):
        r.b_varchar()
        begin_new = bool(r.u8() & 0x01)
    return request, begin_new


# ---- answers ----

def select_list(sql):
    """Column names of a SELECT's select list ("" where it has none)."""
    m = re.search(r"\bselect\b(.*?)(\bfrom\b|$)", sql, re.IGNORECASE | re.DOTALL)
    if not m:
        return []
    names = []
    for item in split_top_level(m.group(1)):
        words = re.findall(r"[A-Za-z_@#][\w@#$]*", item.split(".")[-1]) if "(" not in item else []
        names.append(words[-1] if words else "")
    return names


def is_select(sql):
    return re.match(r"\s*(\(\s*)*select\b", sql, re.IGNORECASE) is not None


def changes_rows(sql):
    return re.match(r"\s*(insert|update|delete|merge)\b", sql, re.IGNORECASE) is not None


class Session:
    def __init__(self, conn, out, lock, results_file):
        self.conn, self.out, self.lock, self.results_file = conn, out, lock, results_file
        self.packet_size = PACKET_SIZE
        self.transaction = 0
        self.implicit = False
        self.next_transaction = 1
        self.next_handle = 1
        self.prepared = {}
        self.silenced = False
        self.failed = False  # the statement of the current RPC raised an error

    def record(self, entry):
        with self.lock:
            self.out.write(json.dumps(entry, ensure_ascii=False) + "\n")
            self.out.flush()

    def answers(self):
        if not self.results_file or not os.path.exists(self.results_file):
            return []
        with open(self.results_file, encoding="utf-8") as f:
            return json.load(f)

    def statement_result(self, sql, inside_proc):
        """Tokens answering one statement."""
        out = b""
        if self.implicit and not self.transaction and not is_select(sql):
            out += self.begin()
        if is_select(sql):
            for answer in self.answers():
                if "columns" in answer and answer["match"] in sql:
                    return out + result_set(answer["columns"], answer.get("rows", []), inside_proc)
            return out + result_set([(name, "nvarchar") for name in select_list(sql)], [], inside_proc)
        for answer in self.answers():
            if answer.get("silent") and answer["match"] in sql:
                self.silenced = True
        count = 1 if changes_rows(sql) else 0
        if changes_rows(sql):
            for answer in self.answers():
                if answer["match"] not in sql:
                    continue
                if "error_after_count" in answer:
                    self.failed = True
                    return out + count_then_error(answer["error_after_count"], inside_proc)
                if "count" in answer:
                    count = int(answer["count"])
                    break
        status = (DONE_MORE if inside_proc else 0) | (DONE_COUNT if changes_rows(sql) else 0)
        return out + done(0xFF if inside_proc else 0xFD, status, count)

    def begin(self):
        self.transaction = self.next_transaction
        self.next_transaction += 1
        return envchange(8, b_varbyte(struct.pack("<Q", self.transaction)), b_varbyte(b""))

    def end(self, kind):
        if not self.transaction:
            return b""
        old = struct.pack("<Q", self.transaction)
        self.transaction = 0
        return envchange(kind, b_varbyte(b""), b_varbyte(old))

    def transaction_words(self, sql):
        """ENVCHANGEs for the transaction statements in a statement text."""
        out = b""
        for m in re.finditer(r"\b(begin\s+tran\w*|commit|rollback|set\s+implicit_transactions\s+(on|off))\b",
                             sql, re.IGNORECASE):
            word = m.group(1).lower()
            if word.startswith("begin"):
                out += self.begin()
            elif word == "commit":
                out += self.end(9)
            elif word == "rollback":
                out += self.end(10)
            else:
                self.implicit = word.endswith("on")
        return out

    def batch(self, sql):
        self.record({"kind": "batch", "sql": sql})
        out = self.transaction_words(sql)
        if is_select(sql) or changes_rows(sql):
            return out + self.statement_result(sql, False)
        return out + done()

    def rpc(self, call):
        self.record(call)
        proc, params = call["proc"].lower(), call["params"]
        sql = next((p["value"] for p in params if p["name"].lower() == "@stmt"), None)
        if proc == "sp_execute":
            sql = self.prepared.get(params[0]["value"])
        out = b""
        self.failed = False
        if sql is not None and proc != "sp_prepare":
            out += self.transaction_words(sql) + self.statement_result(sql, True)
        out += b"\x79" + struct.pack("<i", 0)
        for ordinal, p in enumerate(params):
            if p["output"]:
                value = p["value"]
                if ordinal == 0 and proc in ("sp_prepexec", "sp_prepare"):
                    value = str(self.next_handle)
                    self.prepared[value] = sql
                    self.next_handle += 1
                out += return_value(ordinal, p, value)
        return out + done(0xFE, DONE_ERROR if self.failed else 0x0000)

    def tm(self, request, begin_new):
        entry = {"kind": "tm", "request": request}
        if begin_new:
            entry["begin_new"] = True
        self.record(entry)
        if request == "BEGIN":
            return self.begin() + done()
        if request in ("COMMIT", "ROLLBACK"):
            out = self.end(9 if request == "COMMIT" else 10)
            return out + (self.begin() if begin_new else b"") + done()
        return done()

    def serve(self):
        conn = self.conn
        ptype, _, _ = read_packet(conn)
        if ptype != PRELOGIN:
            return
        conn.sendall(prelogin_response())
        ptype, body = read_message(conn)
        if ptype != LOGIN7:
            return
        login = decode_login(body)
        self.record(dict(kind="login", **{k: v for k, v in login.items() if k != "password"}))
        send_message(conn, TABULAR, login_response(login))
        while True:
            ptype, body = read_message(conn)
            if ptype == SQL_BATCH:
                reply = self.batch(decode_batch(body))
            elif ptype == RPC:
                reply = b"".join(self.rpc(call) for call in decode_rpc(body))
            elif ptype == TM_REQUEST:
                reply = self.tm(*decode_tm(body))
            elif ptype == ATTENTION:
                self.record({"kind": "attention"})
                reply = done(0xFD, DONE_ATTN)
            else:
                self.record({"kind": "unknown", "type": ptype})
                reply = done()
            if not self.silenced:
                send_message(conn, TABULAR, reply, self.packet_size)


def type_info_of(p):
    """The TYPE_INFO a parameter arrived with, for handing its value back."""
    kind = p["type"]
    if kind in ("TINYINT", "SMALLINT", "INT", "BIGINT"):
        return bytes([0x26, {"TINYINT": 1, "SMALLINT": 2, "INT": 4, "BIGINT": 8}[kind]])
    return None


def return_value(ordinal, p, value):
    type_info = type_info_of(p)
    if type_info is None:
        # Only whole numbers come back; anything else as a NULL INT.
        type_info, value = b"\x26\x04", None
    size = type_info[1]
    raw = b"\x00" if value is None else bytes([size]) + int(value).to_bytes(size, "little", signed=True)
    return (b"\xac" + struct.pack("<H", ordinal) + b_varchar(p["name"]) + b"\x01" + struct.pack("<IH", 0, 0x0001)
            + type_info + raw)


def serve_client(conn, out, lock, results_file):
    conn.settimeout(120)
    try:
        Session(conn, out, lock, results_file).serve()
    except (EOFError, ConnectionError, socket.timeout):
        pass
    except Exception as e:  # a request this listener cannot read: say so where the test looks
        with lock:
            out.write(json.dumps({"kind": "error", "message": repr(e)}) + "\n")
            out.flush()
    finally:
        conn.close()


def listen(port_file):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.getsockname()[1]))
    os.replace(port_file + ".tmp", port_file)
    return server


def exit_once_there(path):
    while not os.path.exists(path) and os.path.isdir(os.path.dirname(os.path.abspath(path))):
        time.sleep(0.1)
    os._exit(0)


def main():
    port_file, out_file = sys.argv[1], sys.argv[2]
    results_file = sys.argv[3] if len(sys.argv) > 3 else None
    # --stop-file FILE: ends once FILE is there (a caller under Wine cannot signal it).
    if len(sys.argv) > 5 and sys.argv[4] == "--stop-file":
        threading.Thread(target=exit_once_there, args=(sys.argv[5],), daemon=True).start()
    server = listen(port_file)
    lock = threading.Lock()
    with open(out_file, "a", encoding="utf-8") as out:
        while True:
            conn, _ = server.accept()
            threading.Thread(target=serve_client, args=(conn, out, lock, results_file), daemon=True).start()


if __name__ == "__main__":
    main()
