#!/usr/bin/env python3
"""Writes a mixed log of the kinds of lines that hold card numbers on people's disks, for measuring
what `ondrel-cli scan` finds and what `mask` lets through:

    make_recall_corpus.py OUT_DIR [--lines N] [--seed S]

OUT_DIR/mixed.log   N lines: application and access logs, JSON, CSV, SQL, key=value pairs, card
                    tracks, EMV data, URLs, terminal colours; about one line in four holds a card
                    number, written in one of the ways such lines write them; the others hold
                    look-alikes (decimal fractions, phone numbers, timestamps, IDs, hashes, numbers
                    glued to words, mixed separators, masked numbers), whose digits pass Luhn
                    wherever that makes them harder to tell apart.
OUT_DIR/truth.tsv   one row per planted number: line, digits, context (the writer that made it).
OUT_DIR/cards.tsv   "mixed.log<TAB>digits" per planted number, the shape scan_peer.js reads.

The same seed gives the same bytes.
"""
import argparse
import os
import random

from make_numbers import check_digit

# (prefix choices, length) of brands every card table knows.
BRANDS = [
    (["4"], 16), (["4"], 13), (["51", "52", "53", "54", "55", "2221", "2720"], 16),
    (["34", "37"], 15), (["6011", "65"], 16), (["3528", "3589"], 16), (["36"], 14),
    (["62"], 16), (["62"], 19), (["4"], 19),
]
NBSP = "\u00a0"


def card(rng, length=None):
    while True:
        prefixes, size = rng.choice(BRANDS)
        if length is None or size == length:
            break
    prefix = rng.choice(prefixes)
    body = prefix + "".join(rng.choice("0123456789") for _ in range(size - len(prefix) - 1))
    return body + check_digit(body)


def passing_digits(rng, count, first="123456789"):
    """count digits that pass Luhn but need not belong to a brand."""
    body = rng.choice(first) + "".join(rng.choice("0123456789") for _ in range(count - 2))
    return body + check_digit(body)


def printed(number, sep):
    """The number laid out as cards print it: 4-6-5 for 15 digits, 4-6-4 for 14, else groups of four."""
    if len(number) == 15:
        parts = [number[:4], number[4:10], number[10:]]
    elif len(number) == 14:
        parts = [number[:4], number[4:10], number[10:]]
    else:
        parts = [number[i:i + 4] for i in range(0, len(number), 4)]
    return sep.join(parts)


def stamp(rng):
    return "2024-%02d-%02d %02d:%02d:%02d" % (
        rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))


def expiry(rng):
    return "%02d/%02d" % (rng.randint(1, 12), rng.randint(25, 31))


# Writers of lines with a card number: each returns (text, number).
def app_log(rng, n):
    return "%s INFO payment %s ok" % (stamp(rng), n)


def app_log_ms(rng, n):
    return "%s.%03d DEBUG charge card=%s amount=%d.%02d" % (stamp(rng), rng.randint(0, 999), n,
                                                            rng.randint(1, 999), rng.randint(0, 99))


def count_before(rng, n):
    return "qty %d %s" % (rng.randint(1, 9), n)


def expiry_after(rng, n):
    return "Card: %s %s" % (n, expiry(rng))


def grouped_year(rng, n):
    return "card %s %d" % (printed(n, " "), rng.randint(2025, 2031))


def grouped_dashes_after_date(rng, n):
    return "%s %s" % (stamp(rng)[:10], printed(n, "-"))


def grouped_nbsp(rng, n):
    return "Kartennummer: %s gültig bis %s" % (printed(n, NBSP), expiry(rng))


def track1(rng, n):
    return "%%B%s^DOE/JOHN^%02d%02d1010000000000?" % (n, rng.randint(25, 31), rng.randint(1, 12))


def track2(rng, n):
    return ";%s=%02d%02d1010000000000?" % (n, rng.randint(25, 31), rng.randint(1, 12))


def emv57(rng, n):
    return "tag 57: %sD%02d%02d2010000000000F" % (n, rng.randint(25, 31), rng.randint(1, 12))


def url_encoded(rng, n):
    return "GET /pay?next=%%2Fpay%%3Fcard%%3D%s HTTP/1.1 302" % n


def url_plain(rng, n):
    return '10.0.%d.%d - - [01/Jun/2024:12:00:01 +0000] "GET /checkout?pan=%s&exp=%s HTTP/1.1" 200 %d' % (
        rng.randint(0, 255), rng.randint(0, 255), n, expiry(rng).replace("/", ""), rng.randint(100, 9999))


def json_escape(rng, n):
    return '{"msg":"id\\n%s\\n","level":"warn"}' % n


def json_field(rng, n):
    return '{"ts":%d,"pan":"%s","amount":%d}' % (rng.randint(1600000000000, 1800000000000), n, rng.randint(1, 999))


def csv_row(rng, n):
    return "%d,%s,visa,%s" % (rng.randint(1, 99999), n, expiry(rng))


def sql_insert(rng, n):
    return "INSERT INTO payments VALUES (%d,'%s','%s',%d.%02d);" % (rng.randint(1, 99999), n, expiry(rng),
                                                                   rng.randint(1, 999), rng.randint(0, 99))


def terminal(rng, n):
    return "\x1b[1m%s\x1b[0m declined" % n


def file_name(rng, n):
    return "saved upload card_%s.png (%d bytes)" % (n, rng.randint(1000, 99999))


def xml_tag(rng, n):
    return "<pan>%s</pan><exp>%s</exp>" % (n, expiry(rng))


PLANTERS = [app_log, app_log_ms, count_before, expiry_after, grouped_year, grouped_dashes_after_date,
            grouped_nbsp, track1, track2, emv57, url_encoded, url_plain, json_escape, json_field, csv_row,
            sql_insert, terminal, file_name, xml_tag]


# Writers of lines whose digits must give nothing.
def decoy(rng):
    kind = rng.randrange(11)
    n = card(rng)
    if kind == 0:
        return "%s score 0.%s" % (stamp(rng), passing_digits(rng, 16))
    if kind == 1:
        return "call +49 1512 %s from %s" % (passing_digits(rng, 7), stamp(rng))
    if kind == 2:
        return "%s ts=%d" % (stamp(rng), rng.randint(1600000000000, 1800000000000))
    if kind == 3:
        return "order id %s shipped" % passing_digits(rng, 20)
    if kind == 4:
        return "ref%s user%d" % (n, rng.randint(1, 999))
    if kind == 5:
        return "token %sx expired" % n
    if kind == 6:
        return "mixed %s %s-%s %s" % (n[:4], n[4:8], n[8:12], n[12:])
    if kind == 7:
        return "masked %s****%s" % (n[:6], n[-4:])
    if kind == 8:
        return "sha1 %040x" % rng.getrandbits(160)
    if kind == 9:
        return "%s GET /static/app.%s.js 200 %d %d" % (stamp(rng), "%x" % rng.getrandbits(48), rng.randint(100, 99999),
                                                      rng.randint(1, 999))
    return "lat 52.%s lon 13.%s" % (passing_digits(rng, 15), passing_digits(rng, 15))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--lines", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=2024)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "mixed.log"), "w", encoding="utf-8", newline="\n") as log, \
            open(os.path.join(args.out, "truth.tsv"), "w", encoding="utf-8") as truth, \
            open(os.path.join(args.out, "cards.tsv"), "w", encoding="utf-8") as cards:
        for line in range(1, args.lines + 1):
            if rng.random() < 0.25:
                writer = rng.choice(PLANTERS)
                number = card(rng, 16) if writer is grouped_year else card(rng)
                log.write(writer(rng, number) + "\n")
                truth.write("%d\t%s\t%s\n" % (line, number, writer.__name__))
                cards.write("mixed.log\t%s\n" % number)
            else:
                log.write(decoy(rng) + "\n")


if __name__ == "__main__":
    main()
