#!/usr/bin/env python3
"""Makes the git repository that the history benchmark of `ondrel-cli scan --git` reads: COMMITS
commits (2000 by default) on main, each changing three of 300 text files of about 9 KiB in 20
folders, either rewritten whole or with one line changed, so that the history holds some 60 MB of
distinct blobs, packed by `git gc` as a real repository is (deltas between versions). About one
change of a line in twenty puts a card number that passes the Luhn check on it, and a later
rewrite of the file (or change of that line) takes it out again: a hundred or so numbers come and go.
The same bytes, commits and ids on every run.

    make_git_history.py FOLDER [COMMITS]

FOLDER must not exist. git runs offline, with a fixed identity and dates, and reads no user or
system configuration."""
import os
import random
import subprocess
import sys

from make_numbers import check_digit

FILES = 300
FOLDERS = 20
LINES = 150
WORDS_PER_LINE = 10


def card_number(rng):
    body = rng.choice(["4", "51", "37", "6011"])
    body += "".join(rng.choice("0123456789") for _ in range(15 - len(body)))
    return body + check_digit(body)


def stream(commits, out):
    rng = random.Random(20261218)
    words = ["".join(rng.choice("abcdefghijklmnop") for _ in range(rng.randint(2, 9))) for _ in range(2000)]
    paths = ["src/m%d/f%d.txt" % (i % FOLDERS, i) for i in range(FILES)]
    files = {}

    def line():
        return " ".join(rng.choice(words) for _ in range(WORDS_PER_LINE))

    def data(payload):
        out.write(b"data %d\n" % len(payload))
        out.write(payload)

    for c in range(commits):
        when = 1600000000 + c * 600
        out.write(b"commit refs/heads/main\n")
        out.write(b"author Bench <bench@example.invalid> %d +0000\n" % when)
        out.write(b"committer Bench <bench@example.invalid> %d +0000\n" % when)
        data(b"change %d\n" % c)
        for _ in range(3):
            path = rng.choice(paths)
            if path in files and rng.random() < 0.5:
                lines = files[path]
                at = rng.randrange(len(lines))
                lines[at] = line() + (" card " + card_number(rng) if rng.random() < 0.05 else "")
            else:
                files[path] = [line() for _ in range(LINES)]
            out.write(b"M 100644 inline %s\n" % path.encode())
            data(("\n".join(files[path]) + "\n").encode())


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    commits = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    if os.path.exists(folder):
        sys.exit("make_git_history.py: %s exists" % folder)
    env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL=os.devnull, GIT_TERMINAL_PROMPT="0")
    subprocess.run(["git", "init", "-q", "-b", "main", folder], check=True, env=env)
    importer = subprocess.Popen(["git", "-C", folder, "fast-import", "--quiet"], stdin=subprocess.PIPE, env=env)
    stream(commits, importer.stdin)
    importer.stdin.close()
    if importer.wait() != 0:
        sys.exit("make_git_history.py: git fast-import failed")
    subprocess.run(["git", "-C", folder, "gc", "-q"], check=True, env=env)


if __name__ == "__main__":
    main()
