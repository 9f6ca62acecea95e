#!/usr/bin/env python3
"""Writes the benchmark's input for `ondrel-cli check`: LINES number lines, the same bytes on every
run. A mix of what a payment-form test feeds in: numbers that pass for each family, random digit
strings of 12 to 19 digits, and numbers written in groups with blanks or dashes."""
import random
import sys

PREFIXES = ["37", "4", "5", "6"]  # Amex/Optima, Visa, MasterCard/EuroCard, Discover/Novous


def check_digit(body):
    """The digit that makes body + digit pass the Luhn check."""
    total = 0
    for i, c in enumerate(reversed(body)):
        d = int(c)
        if i % 2 == 0:
            d *= 2
            if d > 9:
                d -= 9
        total += d
    return str((10 - total % 10) % 10)


def passing(rng):
    prefix = rng.choice(PREFIXES)
    length = rng.randint(13, 16)
    body = prefix + "".join(rng.choice("0123456789") for _ in range(length - len(prefix) - 1))
    return body + check_digit(body)


def random_digits(rng):
    return "".join(rng.choice("0123456789") for _ in range(rng.randint(12, 19)))


def grouped(rng):
    number = passing(rng) if rng.random() < 0.5 else random_digits(rng)
    separator = rng.choice(" -")
    return separator.join(number[i:i + 4] for i in range(0, len(number), 4))


def main():
    lines = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    rng = random.Random(20261215)
    makers = [passing, passing, random_digits, grouped]
    out = sys.stdout
    chunk = []
    for _ in range(lines):
        chunk.append(rng.choice(makers)(rng))
        if len(chunk) == 10000:
            out.write("\n".join(chunk) + "\n")
            chunk = []
    if chunk:
        out.write("\n".join(chunk) + "\n")


if __name__ == "__main__":
    main()
