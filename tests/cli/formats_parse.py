#!/usr/bin/env python3
"""Runs ondrel-cli's detect (with --explain, --partial, --cvv and --expiry), check and generate on random byte input and reads every csv and json
answer back with Python's own csv and json modules: the output must parse, must be UTF-8, must hold
the fields named in the header, and each number must come back as its bytes decoded (UTF-8 where
valid, Windows-1252 for every other byte). Verdicts must agree with the plain text answers. The brands
table must read back alike as text, csv and a json brand file.

Usage: formats_parse.py path/to/ondrel-cli [rounds]"""
import csv
import codecs
import io
import json
import os
import random
import subprocess
import sys

CLI = sys.argv[1]
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 150


def windows_1252(byte):
    try:
        return bytes([byte]).decode("cp1252")
    except UnicodeDecodeError:
        return chr(byte)  # the five bytes Windows-1252 leaves unassigned


def fallback(error):
    return windows_1252(error.object[error.start]), error.start + 1


codecs.register_error("ondrel-1252", fallback)


def expected_text(raw):
    return raw.decode("utf-8", errors="ondrel-1252")


# Pieces that make the edge cases likely: digits and the separators detect allows, what CSV and JSON
# must quote or escape, valid multi-byte UTF-8, and sequences that only look like UTF-8.
PIECES = [
    b"4111111111111111", b"6011 1111 1111 1117", b"62", b"3", b"0", b"9", b" ", b"-", b"--", b",", b'"', b'""',
    b"\\", b"\r", b"\t", b"\x00", b"\x01", b"\x1f", b"\x7f", b"\x80", b"\x81", b"\x8d", b"\x9d", b"\x9f", b"\xa0",
    b"\xff", b"\xc3\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x92\xb3", b"\xed\xa0\x80", b"\xc0\xaf", b"\xe2\x82",
    b"\xf4\x90\x80\x80", b"\xf0\x80\x80\x80", b"\xe0\x80\x80", b"\xef\xbb\xbf", b"\xe2\x80\xa8", b"\xc2\x85", b"'",
    b"{", b"}", b"\x1b[K",
]


def random_line(rng):
    if rng.random() < 0.15:
        return bytes(rng.randrange(256) for _ in range(rng.randrange(0, 24))).replace(b"\n", b"")
    return b"".join(rng.choice(PIECES) for _ in range(rng.randrange(0, 8)))


def run(args, data=b""):
    result = subprocess.run([CLI] + args, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if result.returncode not in (0, 1):
        raise AssertionError(f"{args}: exit {result.returncode}: {result.stderr!r}")
    return result.stdout


def input_lines(data):
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return [line[:-1] if line.endswith(b"\r") else line for line in lines]


def parse_csv(out, fields):
    text = out.decode("utf-8")  # strict: the output must be UTF-8
    rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    assert rows[0] == fields, rows[0]
    for row in rows[1:]:
        assert len(row) == len(fields), row
    return [dict(zip(fields, row)) for row in rows[1:]]


def parse_json(out, fields):
    text = out.decode("utf-8")
    records = []
    for line in text.split("\n")[:-1]:
        record = json.loads(line)
        assert list(record) == fields, record
        records.append(record)
    assert text == "" or text.endswith("\n")
    return records


def parse_text(out, count):
    lines = out.split(b"\n")
    assert lines[-1] == b""
    lines = lines[:-1]
    assert len(lines) == count, (len(lines), count)
    return lines


def check_answers(command, fields, lines, via_arguments):
    # Arguments are passed as bytes, so they reach the program unchanged.
    args = command + (["--"] + lines if via_arguments else [])
    data = b"" if via_arguments else b"\n".join(lines) + b"\n"
    if not via_arguments:
        lines = input_lines(data)  # a final CR goes with the line's LF
    text = parse_text(run(args, data), len(lines))
    for form, parse in (("csv", parse_csv), ("json", parse_json)):
        records = parse(run(args[:len(command)] + ["--format", form] + args[len(command):], data), fields)
        assert len(records) == len(lines), (form, len(records), len(lines))
        for raw, plain, record in zip(lines, text, records):
            assert record["number"] == expected_text(raw), (form, raw, record)
            # The plain answer is the leading fields, TABs, then the number's bytes as given.
            leading = plain[: len(plain) - len(raw)].split(b"\t")[:-1]
            assert plain.endswith(raw), (plain, raw)
            assert [field.decode() for field in leading] == [record[f] for f in fields[:-1]], (form, plain, record)


def is_number(raw):
    digits = sum(1 for b in raw if 0x30 <= b <= 0x39)
    return all(0x30 <= b <= 0x39 or b in b" -" for b in raw) and 1 <= digits <= 32


def check_number_records(command, value_field, lines):
    """format and complete: a record for each number text, none (an error line) for the others."""
    data = b"\n".join(lines) + b"\n"
    lines = input_lines(data)
    answered = [raw for raw in lines if is_number(raw)]
    text = parse_text(run(command, data), len(answered))
    for form, parse in (("csv", parse_csv), ("json", parse_json)):
        records = parse(run(command + ["--format", form], data), ["number", value_field])
        assert len(records) == len(answered), (form, len(records), len(answered))
        for raw, plain, record in zip(answered, text, records):
            assert record["number"] == expected_text(raw), (form, raw, record)
            assert record[value_field].encode() == plain, (form, plain, record)


def main():
    rng = random.Random(20261215)
    for round_number in range(ROUNDS):
        lines = [random_line(rng) for _ in range(rng.randrange(1, 60))]
        check_answers(["detect"], ["brand", "verdict", "number"], lines, via_arguments=False)
        check_answers(["check", "--card", "visa", "--expiry", "12/2099"], ["verdict", "number"], lines, False)
        # Every other round, in turn: the reason, the brands typed so far, a code and an expiry of any
        # bytes (no NUL: they are arguments) answered for every number.
        extra = round_number // 2 % 3 if round_number % 2 == 1 else None
        if extra == 0:
            check_answers(["detect", "--explain"], ["brand", "verdict", "reason", "number"], lines, False)
        elif extra == 1:
            check_answers(["detect", "--partial"], ["brands", "verdict", "number"], lines, False)
        elif extra == 2:
            code, expiry = (random_line(rng).replace(b"\x00", b"") for _ in range(2))
            if rng.random() < 0.3:
                code, expiry = rng.choice([b"123", b"1234"]), rng.choice([b"12/2040", b"1/40", b"2040-12"])
            command = ["detect", "--cvv", code, "--expiry", expiry]
            if rng.random() < 0.5:
                fields = ["brand", "verdict", "reason", "cvv", "expiry", "number"]
                check_answers(command + ["--explain"], fields, lines, False)
            else:
                check_answers(command + ["--partial"], ["brands", "verdict", "cvv", "expiry", "number"], lines, False)
        argument_lines = [line.replace(b"\x00", b"") for line in lines]
        if round_number % 4 == 0:
            check_answers(["detect"], ["brand", "verdict", "number"], argument_lines, via_arguments=True)
    # No answers at all: the CSV header alone, no JSON lines.
    assert parse_csv(run(["detect", "--format", "csv"]), ["brand", "verdict", "number"]) == []
    assert run(["detect", "--format", "json"]) == b""

    for brand in ("visa", "american-express", "unionpay"):
        text = parse_text(run(["generate", "--brand", brand, "--count", "500", "--seed", "9"]), 500)
        for form, parse in (("csv", parse_csv), ("json", parse_json)):
            out = run(["generate", "--brand", brand, "--count", "500", "--seed", "9", "--format", form])
            records = parse(out, ["brand", "number"])
            assert [r["number"].encode() for r in records] == text, form
            assert all(r["brand"] == brand for r in records)
    for round_number in range(ROUNDS // 4 + 1):
        lines = [random_line(rng) for _ in range(rng.randrange(1, 60))]
        lines = [line.replace(b"\r", b"") for line in lines]
        check_number_records(["format"], "formatted", lines)
        check_number_records(["format", "--mask"], "formatted", lines)
        check_number_records(["complete"], "completed", lines)

    # Records of any fields, from a brand or a BIN pattern, read back alike in every form.
    fields = ["cvv", "brand", "expiry", "number"]
    for source in (["--brand", "american-express"], ["--bin", "4xxx12"], ["--bin", "00"]):
        args = ["generate", "--count", "300", "--seed", "4", "--unique", "--fields", ",".join(fields)] + source
        text = parse_text(run(args), 300)
        for form, parse in (("csv", parse_csv), ("json", parse_json)):
            records = parse(run(args + ["--format", form]), fields)
            assert [b"\t".join(r[f].encode() for f in fields) for r in records] == text, form
    # The brand table, built in and with the shipped file's brands, in each form.
    brand_fields = ["name", "patterns", "lengths", "luhn", "gaps", "code", "code-size"]
    shipped = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "brands",
                           "more-brands.json")
    for extra in ([], ["--brands", shipped]):
        rows = [line.split(b"\t") for line in run(["brands"] + extra).split(b"\n")[:-1]]
        assert rows and all(len(row) == len(brand_fields) for row in rows), rows
        records = parse_csv(run(["brands", "--format", "csv"] + extra), brand_fields)
        assert [[r[f].encode() for f in brand_fields] for r in records] == rows
        table = json.loads(run(["brands", "--format", "json"] + extra).decode("utf-8"))
        assert table["replace"] is True
        assert [b["name"] for b in table["brands"]] == [r["name"] for r in records]
        assert [b["code"]["size"] for b in table["brands"]] == [int(r["code-size"]) for r in records]
    print("formats parse: ok")


if __name__ == "__main__":
    main()
