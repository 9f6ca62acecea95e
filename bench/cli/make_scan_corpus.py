#!/usr/bin/env python3
"""Writes the corpus the scan benchmark searches: application logs, JSON lines and CSV, dense with
digits from start to end (dates, addresses, ports, counters, amounts), with a few thousand valid card
numbers planted among look-alikes that must not be reported: 13-digit millisecond timestamps,
20-digit IDs, phone numbers, Luhn-invalid 16-digit numbers, numbers a blank apart, hex hashes, and
valid numbers glued to letters or underscores. The long runs come in the second half of each line,
as in most logs, so a search that stops at the first long run of a line still reads most of it;
on such text a plain byte loop makes about 0.5-0.8 GB/s and ripgrep about 0.3-0.7 GB/s.

Usage: make_scan_corpus.py OUTDIR [--mib 1024] [--files 16] [--peer-mib 50] [--seed 17]

Writes OUTDIR/corpus-NN.{log,jsonl,csv} (together --mib MiB), OUTDIR/peers.txt (--peer-mib MiB of
all three kinds, for the slower peers), and beside them cards.tsv: one planted number a line,
"file<TAB>digits<TAB>as written". Only the numbers in cards.tsv are card numbers; every other
finding in these files is a false one.

Plain Python is slow per line, so a few MiB of text is made line by line and the files are put
together from slices of it, with a new card number between slices: the look-alikes repeat, the
card numbers do not.
"""
import argparse
import os
import random

from make_numbers import check_digit

SLICE = 256 << 10


# (prefix choices, length) of brands any card table knows, UnionPay among them.
BRANDS = [
    (["4"], 16), (["4"], 13), (["51", "52", "53", "54", "55", "2221", "2500", "2720"], 16),
    (["34", "37"], 15), (["6011", "65"], 16), (["3528", "3589"], 16), (["36"], 14),
    (["62"], 16), (["62"], 19), (["4"], 19),
]


def card(rng, valid=True):
    prefixes, length = rng.choice(BRANDS)
    prefix = rng.choice(prefixes)
    body = prefix + "".join(rng.choice("0123456789") for _ in range(length - len(prefix) - 1))
    check = check_digit(body)
    if not valid:
        check = str((int(check) + rng.randint(1, 9)) % 10)
    return body + check


def luhn_invalid(number):
    """number, its last digit changed if it passed Luhn: a filler number is never a card number."""
    if check_digit(number[:-1]) == number[-1]:
        number = number[:-1] + str((int(number[-1]) + 1) % 10)
    return number


def digits(rng, count):
    return luhn_invalid(str(rng.randrange(10**(count - 1), 10**count)))


def grouped(number, sep):
    if len(number) == 15:
        parts = [number[:4], number[4:10], number[10:]]
    else:
        parts = [number[i:i + 4] for i in range(0, len(number), 4)]
    return sep.join(parts)


def written(rng, number):
    form = rng.random()
    if form < 0.5:
        return number
    return grouped(number, " " if form < 0.75 else "-")


def hexhash(rng, bits=160):
    return format(rng.getrandbits(bits), "0%dx" % (bits // 4))


def ts13(rng):
    return luhn_invalid(str(1_600_000_000_000 + rng.randrange(200_000_000_000)))


def id20(rng):
    return str(rng.randrange(10**19, 10**20))


def phone(rng):
    return rng.choice([
        "+1-555-%03d-%04d" % (rng.randrange(1000), rng.randrange(10000)),
        "(555) %03d-%04d" % (rng.randrange(1000), rng.randrange(10000)),
        "+44 20 7946 %04d" % rng.randrange(10000),
        "+49 30 " + luhn_invalid("4930%08d" % rng.randrange(10**8))[4:],
    ])


def glued(rng):
    return rng.choice(["ord", "tx_", "ref", "X"]) + card(rng) + rng.choice(["", "a", "_1", "Z"])


def ipv4(rng):
    return ".".join(str(rng.randrange(256)) for _ in range(4))


def short_numbers(rng, count, sep):
    """Counters, sizes and durations: digits everywhere, runs well short of a card number."""
    return sep.join(str(rng.randrange(10**rng.randrange(1, 8))) for _ in range(count))


def blank_separated(rng, *numbers):
    """Numbers one blank apart, as a status, size and duration often are: a run of digits split by
    blanks, changed in its last digit where the digits together would pass Luhn."""
    digits = "".join(numbers)
    if 12 <= len(digits) <= 19 and check_digit(digits[:-1]) == digits[-1]:
        numbers = numbers[:-1] + (numbers[-1][:-1] + str((int(numbers[-1][-1]) + 1) % 10),)
    return " ".join(numbers)


# Long runs sit in the second half of each line, after the short numbers, as in most logs: a
# searcher that can stop at the first long run of a line still reads most of it.
def log_line(rng):
    return (f"2024-{rng.randrange(1, 13):02d}-{rng.randrange(1, 29):02d}T{rng.randrange(24):02d}:"
            f"{rng.randrange(60):02d}:{rng.randrange(60):02d}.{rng.randrange(1000):03d}Z "
            f"{rng.choice(['INFO', 'INFO', 'DEBUG', 'WARN', 'ERROR'])} [w{rng.randrange(64)}] "
            f"{ipv4(rng)}:{rng.randrange(1024, 65536)} GET /api/v{rng.randrange(1, 4)}/orders/"
            f"{rng.randrange(10**6)}/items?page={rng.randrange(100)}&limit="
            f"{blank_separated(rng, str(rng.randrange(10, 100)), rng.choice(['200', '200', '201', '404', '500']), str(rng.randrange(10**6)), str(rng.randrange(2000)))}"
            f".{rng.randrange(10)}ms "
            f"stats={short_numbers(rng, 8, ',')} cpu={rng.randrange(100)}.{rng.randrange(100)} "
            f"user={rng.randrange(10**7)} amount={rng.randrange(100000) / 100:.2f} "
            f"phone={phone(rng)} ts={ts13(rng)} order={id20(rng)} ref={card(rng, False)} "
            f"sha1={hexhash(rng)} trace={glued(rng)} seq={digits(rng, 13)}\n")


def json_line(rng):
    return (f'{{"time":"2024-{rng.randrange(1, 13):02d}-{rng.randrange(1, 29):02d} {rng.randrange(24):02d}:'
            f'{rng.randrange(60):02d}:{rng.randrange(60):02d}","ip":"{ipv4(rng)}","port":{rng.randrange(65536)},'
            f'"user":{rng.randrange(10**9)},"items":[{short_numbers(rng, 10, ",")}],'
            f'"lat":{rng.uniform(-90, 90):.6f},"lon":{rng.uniform(-180, 180):.6f},"amount":{rng.randrange(10**6)},'
            f'"phone":"{phone(rng)}","ts":{ts13(rng)},"id":"{id20(rng)}",'
            f'"session":"{hexhash(rng, 128)}","token":"{grouped(card(rng, False), " ")}",'
            f'"sku":"{glued(rng)}","account":"{card(rng, False)}","n":{digits(rng, 17)}}}\n')


def csv_line(rng):
    return (f"{rng.randrange(10**8)},2024-{rng.randrange(1, 13):02d}-{rng.randrange(1, 29):02d},"
            f"{ipv4(rng)},{short_numbers(rng, 8, ',')},{rng.randrange(100000) / 100:.2f},"
            f"{rng.uniform(-90, 90):.5f},\"{phone(rng)}\",{rng.randrange(10**11)},{ts13(rng)},{id20(rng)},"
            f"{card(rng, False)},{hexhash(rng, 96)},{glued(rng)},{grouped(card(rng, False), '-')},"
            f"{digits(rng, 13)},{digits(rng, 18)}\n")


def card_line(rng, kind, text):
    if kind == "log":
        return (f"2024-06-01T10:00:00.000Z WARN payment declined card={text} user={rng.randrange(10**7)} "
                f"ts={ts13(rng)}\n")
    if kind == "jsonl":
        return f'{{"ts":{ts13(rng)},"event":"charge","pan":"{text}","id":"{id20(rng)}"}}\n'
    return f"{rng.randrange(10**8)},{ts13(rng)},\"{text}\",{id20(rng)}\n"


MAKERS = {"log": log_line, "jsonl": json_line, "csv": csv_line}


def make_slices(rng, kind, count):
    make = MAKERS[kind]
    slices = []
    for _ in range(count):
        lines = []
        size = 0
        while size < SLICE:
            line = make(rng)
            lines.append(line)
            size += len(line)
        slices.append("".join(lines).encode())
    return slices


def write_file(rng, path, kinds, pool, size, cards_out):
    name = os.path.basename(path)
    done = 0
    with open(path, "wb") as out:
        while done < size:
            kind = rng.choice(kinds)
            piece = rng.choice(pool[kind])
            number = card(rng)
            text = written(rng, number)
            line = card_line(rng, kind, text).encode()
            out.write(piece)
            out.write(line)
            done += len(piece) + len(line)
            cards_out.write(f"{name}\t{number}\t{text}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("outdir")
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--files", type=int, default=16)
    parser.add_argument("--peer-mib", type=int, default=50)
    parser.add_argument("--seed", type=int, default=17)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(args.outdir, exist_ok=True)
    pool = {kind: make_slices(rng, kind, 12) for kind in MAKERS}
    per_file = (args.mib << 20) // args.files
    kinds = list(MAKERS)
    with open(os.path.join(args.outdir, "cards.tsv"), "w") as cards_out:
        for i in range(args.files):
            kind = kinds[i % len(kinds)]
            write_file(rng, os.path.join(args.outdir, f"corpus-{i:02d}.{kind}"), [kind], pool, per_file, cards_out)
        if args.peer_mib > 0:
            write_file(rng, os.path.join(args.outdir, "peers.txt"), kinds, pool, args.peer_mib << 20, cards_out)


if __name__ == "__main__":
    main()
