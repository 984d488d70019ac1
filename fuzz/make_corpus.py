#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

The seeds are small hand-made inputs in each target's input layout (see the
comment at the top of each target); this script only spells them out, so
the binary files can be read and remade. Run it from anywhere; it replaces
the files it names and leaves any others alone.
"""
import gzip
import os
import struct
import zlib

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
MARK = 0x8000


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def piece(data, mark=False):
    if isinstance(data, str):
        data = data.encode("utf-8")
    return struct.pack("<H", len(data) | (MARK if mark else 0)) + data


def chunk(msg_id, seq, count, payload):
    if isinstance(payload, str):
        payload = payload.encode("utf-8")
    return b"\x1e\x0f" + struct.pack("<Q", msg_id) + bytes([seq, count]) + payload


def zlib_stream(data):
    return zlib.compress(data.encode("utf-8") if isinstance(data, str) else data, 9)


def gzip_stream(data):
    return gzip.compress(data.encode("utf-8") if isinstance(data, str) else data, 9, mtime=0)


MESSAGE = ('{"version":"1.1","host":"h1","short_message":"hello","timestamp":0.5,"level":6,'
           '"_clientID":"c1","_app":"app1","_file":"main.py","_func":"run","_line":42,'
           '"_logger_name":"brackwell","_module":"core"}')

# GELF: one datagram per input.
write("gelf_datagram_fuzz", "plain.json", MESSAGE)
write("gelf_datagram_fuzz", "gzip.bin", gzip_stream(MESSAGE))
write("gelf_datagram_fuzz", "zlib.bin", zlib_stream(MESSAGE))
write("gelf_datagram_fuzz", "chunk_single.bin", chunk(7, 0, 1, MESSAGE))
write("gelf_datagram_fuzz", "chunk_of_zlib.bin", chunk(7, 0, 1, zlib_stream(MESSAGE)))
write("gelf_datagram_fuzz", "chunk_bad_seq.bin", chunk(7, 3, 2, "x"))
write("gelf_datagram_fuzz", "zlib_bomb.bin", zlib_stream(b"\0" * (1 << 20)))
write("gelf_datagram_fuzz", "empty", b"")

# Chunks: 4 limit bytes, then pieces of [clock advance byte][piece(chunk)].
def chunk_input(limits, steps):
    return bytes(limits) + b"".join(bytes([advance]) + piece(c) for advance, c in steps)

roomy = [15, 255, 7, 255]
write("gelf_chunks_fuzz", "in_order", chunk_input(roomy, [
    (0, chunk(1, 0, 3, "ab")), (0, chunk(1, 1, 3, "cd")), (0, chunk(1, 2, 3, "ef"))]))
write("gelf_chunks_fuzz", "reversed_with_repeat", chunk_input(roomy, [
    (0, chunk(1, 2, 3, "ef")), (1, chunk(1, 2, 3, "XX")), (1, chunk(1, 1, 3, "cd")),
    (1, chunk(1, 0, 3, "ab"))]))
write("gelf_chunks_fuzz", "interleaved", chunk_input(roomy, [
    (0, chunk(1, 0, 2, "a")), (0, chunk(2, 1, 2, "d")), (0, chunk(2, 0, 2, "c")),
    (0, chunk(1, 1, 2, "b"))]))
write("gelf_chunks_fuzz", "expired", chunk_input(roomy, [
    (0, chunk(1, 0, 2, "a")), (10, chunk(1, 1, 2, "b")), (3, chunk(1, 0, 2, "c"))]))
write("gelf_chunks_fuzz", "bad_seq_and_short", chunk_input(roomy, [
    (0, chunk(1, 3, 2, "x")), (0, b"\x1e\x0f\x01"), (0, chunk(1, 0, 0, ""))]))
write("gelf_chunks_fuzz", "over_limits", chunk_input([1, 0, 0, 0], [
    (0, chunk(1, 0, 2, "a")), (0, chunk(2, 0, 1, "x" * 40)), (0, chunk(3, 0, 1, "ok")),
    (0, chunk(4, 0, 1, "y" * 20))]))

# Inflate: 2-byte cap, label byte, stream.
def inflate_input(cap, label, stream):
    return struct.pack("<H", cap) + bytes([label]) + stream

write("gelf_inflate_fuzz", "gzip", inflate_input(4096, 0, gzip_stream(MESSAGE)))
write("gelf_inflate_fuzz", "zlib", inflate_input(4096, 1, zlib_stream(MESSAGE)))
write("gelf_inflate_fuzz", "exact_cap", inflate_input(len(MESSAGE), 1, zlib_stream(MESSAGE)))
write("gelf_inflate_fuzz", "one_over_cap", inflate_input(len(MESSAGE) - 1, 0, gzip_stream(MESSAGE)))
write("gelf_inflate_fuzz", "bomb", inflate_input(65535, 1, zlib_stream(b"\0" * (1 << 20))))
write("gelf_inflate_fuzz", "truncated", inflate_input(4096, 0, gzip_stream(MESSAGE)[:-6]))
write("gelf_inflate_fuzz", "trailing_bytes", inflate_input(4096, 0, gzip_stream(MESSAGE) + b"junk"))
write("gelf_inflate_fuzz", "gzip_members",
      inflate_input(4096, 0, gzip_stream(MESSAGE) + gzip_stream(MESSAGE)))
write("gelf_inflate_fuzz", "empty_stream", inflate_input(0, 1, zlib_stream("")))

# JSON to LogMessage.
write("log_message_fuzz", "full.json", MESSAGE)
write("log_message_fuzz", "timestamp_string.json",
      '{"host":"h1","timestamp":"5","short_message":"hello","level":6}')
write("log_message_fuzz", "timestamp_null.json", '{"host":"h1","timestamp":null,"level":6}')
write("log_message_fuzz", "timestamps.json",
      '{"timestamp":1.9999,"TIMESTAMP":-0.25,"timestamp":1e400,"host":"after"}')
write("log_message_fuzz", "case_and_types.json",
      '{"host":"a","HOST":"b","level":6.0,"_line":9223372036854775808,"_LINE":-12,'
      '"\u212a":1,"_app":{"x":[1,2,{"y":null}]},"short_message":["no"]}')
write("log_message_fuzz", "escapes.json",
      '{"short_message":"tab\\t nl\\n \\ud800 lone, \\ud83d\\ude00 pair \\u00e9",'
      '"_clientID":"\\u0000x"}')
write("log_message_fuzz", "bad_utf8.json", b'{"host":"\xff\xc0\x80\xed\xa0\x80ok"}')
write("log_message_fuzz", "deep.json", "[" * 2000 + "]" * 2000)
write("log_message_fuzz", "not_json.txt", "hello, world")

# Status record: 122 bytes and neighbours.
team = (struct.pack("<HBB", 0x4003, 87, 0xA1) + bytes([4, 3, 2, 1]) +
        bytes([0x41, 1, 7, 3, 1, 2, 12, 3, 200, 0xC4]) + b"1234A\0\0\0\0\0")
odd_team = (struct.pack("<HBB", 0x3C00, 0, 0x10) + bytes([0, 1, 0, 0]) +
            bytes([0x06, 0, 0, 0, 255, 0, 0, 0, 0, 0x80]) + b"\0<b>&\xff\"'\0x")
record = (bytes([9, 42]) + team + odd_team + team + bytes(28) +
          bytes([0x81, 11, 0x03, 0x77]) + struct.pack("<I", 104001))
assert len(record) == 122
write("status_record_fuzz", "record", record)
write("status_record_fuzz", "short_121", record[:121])
write("status_record_fuzz", "long_200", record + bytes(range(78)))

# Field datagrams: pieces, each one datagram.
def field_datagram(direction, field_set, field, payload, header_len=12, magic=b"\xaaUK4",
                   match=(1, 1, 1)):
    return (magic + bytes([header_len, direction, field_set, field, match[0], match[1]]) +
            struct.pack("<H", match[2]) + payload)

write("field_datagram_fuzz", "reports", piece(field_datagram(ord("R"), 1, 2, record)) +
      piece(field_datagram(ord("R"), 1, 2, record[::-1])) +
      piece(field_datagram(ord("R"), 200, 255, record[:50])))
write("field_datagram_fuzz", "other_directions", piece(field_datagram(ord("T"), 1, 2, bytes(30))) +
      piece(field_datagram(200, 3, 4, b"x")) +
      piece(field_datagram(ord("R"), 0, 0, record, header_len=0)))
write("field_datagram_fuzz", "drops", piece(b"\xaaUK4\x0c") +
      piece(field_datagram(ord("R"), 1, 1, record, magic=b"\xaaUK5")) +
      piece(field_datagram(ord("R"), 1, 1, b"", header_len=200)) +
      piece(field_datagram(ord("R"), 1, 1, b"", header_len=12)))

# Page routing: the path below "/fields/".
for name, path in [("index", ""), ("field", "1/2"), ("field_extra", "1/2/extra"),
                   ("matchquery", "matchquery"), ("query", "query"), ("signs", "+7/-0/"),
                   ("letters", "x/y"), ("largest", "200/255"), ("not_found", "status"),
                   ("big_numbers", "0000000255/256"), ("route_name_first", "query/1")]:
    write("page_routing_fuzz", name, path)

# Live field status: pieces, the path below "/api/fields/", then a report's payload.
for name, path, payload in [("field", "1/2", record), ("largest", "255/255", record[::-1]),
                            ("zeros", "000/0", bytes(122)), ("out_of_range", "256/1", record),
                            ("letters", b"x/\xff", record[:50]), ("one_segment", "1", b""),
                            ("three_segments", "1/2/3", record + bytes(10))]:
    write("live_api_fuzz", name, piece(path) + piece(payload))

# Export form: method byte, pieces Content-Type, body, URL query, then
# (stored time, payload) pairs.
FORM = "application/x-www-form-urlencoded"
def form_input(method, content_type, body, query, rows=()):
    out = bytes([method]) + piece(content_type) + piece(body) + piece(query)
    for stored, payload in rows:
        out += piece(stored) + piece(payload)
    return out

rows = [("2024-05-06 12:34:56.789", record), ("2024-05-06T12:34:56Z", record[:10]),
        ("not a time", b"")]
write("export_form_fuzz", "post_form", form_input(
    1, FORM, "matchRound=1&matchInstance=2&matchNum=3", "", rows))
write("export_form_fuzz", "get_form", form_input(0, "", "", "matchRound=1&matchInstance=1&matchNum=1"))
write("export_form_fuzz", "body_then_query", form_input(
    3, FORM + "; charset=utf-8", "matchNum=007&x=%41+b", "matchRound=1&matchInstance=1&matchNum=9",
    rows[:1]))
write("export_form_fuzz", "bad_numbers", form_input(
    1, FORM, "matchRound=%2B3&matchInstance=-1&matchNum=+5", "decode=1"))
write("export_form_fuzz", "unbindable", form_input(
    4, "", "", "matchRound=9223372036854775808&matchInstance=1&matchNum=18446744073709551615"))
write("export_form_fuzz", "dump_decode", form_input(
    5, "text/plain", "decode=1", "decode=1&matchRound=1&matchInstance=1&matchNum=1", rows))

# CSV: pieces, each a field; a marked piece ends its record.
def csv_input(records):
    out = b""
    for rec in records:
        for i, field in enumerate(rec):
            out += piece(field, mark=(i == len(rec) - 1))
    return out

write("csv_roundtrip_fuzz", "plain", csv_input([["Time", "FieldTime", "T1_Number"], ["a", "", "1"]]))
write("csv_roundtrip_fuzz", "quoting", csv_input([
    ["a,b", 'say "hi"', "cr\rlf\n", " lead", "\\.", "\u3000wide", "trail "], [""], ["", ""]]))
write("csv_roundtrip_fuzz", "buffer_boundary", csv_input([["x" * 4000, "y" * 95], ['"' * 300]]))
write("csv_roundtrip_fuzz", "bad_utf8", csv_input([[b"\xc2", b"\xff,\xfe", b"\xe2\x80"]]))

# HTTP paths.
for name, path in [("dots", "/a//b/./c/../d/"), ("empty", ""), ("root", "/"),
                   ("traversal", "/static/../../etc/passwd"), ("dotdot", ".."),
                   ("fields", "/fields/1/2/"), ("dots_in_names", "/a/.../..b/c..")]:
    write("http_path_fuzz", name, path)

# HTTP reply framing: status (2 bytes, 100 + value % 500), flags (1 HEAD,
# 2 HTTP/1.0, 4 close, 8 streamed), header pairs up to a marked name, body pieces.
def framing(status, flags, headers, pieces):
    out = struct.pack("<H", status - 100) + bytes([flags])
    for i, (name, value) in enumerate(headers):
        out += piece(name, mark=(i == len(headers) - 1)) + piece(value)
    if not headers:
        out += piece("", mark=True) + piece("")
    for p in pieces:
        out += piece(p)
    return out

write("http_framing_fuzz", "whole_html", framing(200, 0, [], ["<!DOCTYPE html>\n<p>x</p>"]))
write("http_framing_fuzz", "whole_typed", framing(
    200, 0, [("Content-Type", "application/csv"), ("Content-Disposition", "attachment")], ["a,b\n"]))
write("http_framing_fuzz", "head", framing(200, 1, [], ["<html>", "x" * 600]))
write("http_framing_fuzz", "no_content", framing(204, 0, [("ETag", '"1"')], ["dropped"]))
write("http_framing_fuzz", "not_modified", framing(304, 8, [], ["dropped"]))
write("http_framing_fuzz", "chunked", framing(
    200, 8, [("Content-Type", "text/event-stream")], ["data: 1\n\n", "", "data: 2\n\n"]))
write("http_framing_fuzz", "http10_stream", framing(200, 2 | 8, [], ["ab", "cd"]))
write("http_framing_fuzz", "close_redirect", framing(
    301, 4, [("Location", "/a\r\nX: y"), ("Connection", "keep-alive")], []))
write("http_framing_fuzz", "error", framing(
    404, 0, [("Content-Type", "text/plain; charset=utf-8"), ("X-Content-Type-Options", "nosniff")],
    ["Not found\n"]))

# Log viewer query: pieces, the URL query, then a row's timestamp, host,
# app, client and message, then its level byte.
for name, query, row, level in [
        ("levels_and_text", "level=3&q=Motor+%25fault&host=field-1",
         ["2026-12-17 10:05:00.000", "field-1", "app", "c", "motor %FAULT here"], 3),
        ("time_prefixes", "since=2026-12-17T10:05&until=2026-12-17+10:05&before=9&after=2",
         ["2026-12-17 10:05:59.999", "h", "a", "c", "x"], 6),
        ("nul_and_escapes", "q=%5C_%25&app=a", ["2027", "h", "a", "c", b"a\\_%\x00b"], 0xFF)]:
    write("log_filter_fuzz", name, piece(query) + b"".join(piece(f) for f in row) + bytes([level]))
