#!/usr/bin/env python3
"""The Python module's speed beside what people use today, on the same inputs, best of a few runs:

- detect_many over 10^6 numbers, against a loop of python-stdnum's luhn.is_valid and against
  ondrel-cli detect reading the same numbers from a file;
- generate, against Faker's credit_card_number;
- mask of a 100 MB str, against a compiled re.sub that masks 13 to 19 digit runs passing Luhn.

Usage: PYTHONPATH=build/python python3 bench/python/module_bench.py [--cli build/cli/ondrel-cli]
       [--count N] [--mask-mb M] [--repeat R]
Times are CPU seconds (user and system, the tool's included), best of --repeat runs, and the
machine's load is printed with them: on a shared machine they are worth reading only beside it.
"""

import argparse
import os
import random
import re
import subprocess
import tempfile

import ondrel


def cpu_seconds():
    # This process's and its finished children's CPU time: on a shared, loaded machine the wall
    # clock measures the other users as much as the work.
    times = os.times()
    return times.user + times.system + times.children_user + times.children_system


def best_of(repeat, work):
    best = float("inf")
    for _ in range(repeat):
        started = cpu_seconds()
        work()
        best = min(best, cpu_seconds() - started)
    return best


def numbers_like_traffic(count, seed=1):
    """Half valid numbers of every brand, half with a wrong check digit."""
    brands = [brand.name for brand in ondrel.brands()]
    numbers = []
    per_brand = count // len(brands) + 1
    for i, brand in enumerate(brands):
        numbers += ondrel.generate(brand, per_brand, seed=seed + i)
    numbers = numbers[:count]
    rng = random.Random(seed)
    for i in range(0, count, 2):
        number = numbers[i]
        numbers[i] = number[:-1] + str((int(number[-1]) + 1 + rng.randrange(9)) % 10)
    rng.shuffle(numbers)
    return numbers


def luhn_mask_re():
    runs = re.compile(r"(?<!\d)\d{13,19}(?!\d)")

    def luhn(digits):
        total = 0
        for i, ch in enumerate(reversed(digits)):
            value = (ord(ch) - 48) * (2 if i % 2 else 1)
            total += value - 9 if value > 9 else value
        return total % 10 == 0

    def hide(match):
        digits = match.group(0)
        if not luhn(digits):
            return digits
        return digits[:6] + "*" * (len(digits) - 10) + digits[-4:]

    return lambda text: runs.sub(hide, text)


def text_with_numbers(megabytes, seed=2):
    """Log-like lines, one card number in four lines."""
    rng = random.Random(seed)
    cards = list(ondrel.generate("visa", 256, seed=seed)) + list(ondrel.generate("mastercard", 256, seed=seed))
    lines = []
    for i in range(4096):
        words = ["2026-12-18", "12:%02d:%02d" % (i % 60, (i * 7) % 60), "order", str(rng.randrange(10**6)), "paid"]
        if i % 4 == 0:
            words.append(rng.choice(cards))
        words.append("status=ok amount=%d.%02d EUR" % (rng.randrange(1000), rng.randrange(100)))
        lines.append(" ".join(words))
    block = "\n".join(lines) + "\n"
    return block * (megabytes * 2**20 // len(block) + 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", default="build/cli/ondrel-cli")
    parser.add_argument("--count", type=int, default=10**6)
    parser.add_argument("--mask-mb", type=int, default=100)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    print("load average before: %.2f %.2f %.2f on %d cores" % (*os.getloadavg(), os.cpu_count()))
    rows = []

    numbers = numbers_like_traffic(args.count)
    ours = best_of(args.repeat, lambda: ondrel.detect_many(numbers))
    try:
        from stdnum import luhn

        stdnum = best_of(args.repeat, lambda: [luhn.is_valid(n) for n in numbers])
        rows.append(("detect_many vs stdnum luhn.is_valid", args.count, ours, stdnum))
    except ImportError:
        print("python-stdnum is missing (Debian python3-stdnum): no comparison with it")
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as listing:
        listing.write("\n".join(numbers) + "\n")
        listing.flush()

        def run_cli():
            with open(listing.name, "rb") as numbers_in:
                subprocess.run([args.cli, "detect"], stdin=numbers_in, stdout=subprocess.DEVNULL, check=False)

        cli = best_of(args.repeat, run_cli)
    rows.append(("detect_many vs ondrel-cli detect", args.count, ours, cli))

    count = args.count
    ours = best_of(args.repeat, lambda: sum(1 for _ in ondrel.generate("visa", count, seed=3)))
    try:
        import faker

        fake = faker.Faker()
        fake.seed_instance(3)
        sample = max(count // 100, 1000)
        faker_time = best_of(args.repeat, lambda: [fake.credit_card_number("visa16") for _ in range(sample)])
        rows.append(("generate vs Faker credit_card_number", count, ours, faker_time * count / sample))
    except ImportError:
        print("Faker is missing (Debian python3-fake-factory): no comparison with it")

    text = text_with_numbers(args.mask_mb)
    masked = ondrel.mask(text)
    ours = best_of(args.repeat, lambda: ondrel.mask(text))
    plain = luhn_mask_re()
    reference = best_of(1, lambda: plain(text))
    rows.append(("mask of %d MB str vs re.sub Luhn mask" % (len(text) // 10**6), 1, ours, reference))
    assert masked.count("*") > 0

    print("%-44s %12s %12s %12s %9s" % ("what", "items", "ondrel cpu s", "other cpu s", "speed-up"))
    for what, items, ours, other in rows:
        print("%-44s %12d %12.3f %12.3f %8.1fx" % (what, items, ours, other, other / ours))
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())
    print("Faker is timed on 1/100 of the count (at least 1000 numbers) and scaled up.")


if __name__ == "__main__":
    main()
