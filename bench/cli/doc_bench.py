#!/usr/bin/python3
"""`ondrel-cli scan` on a folder of PDFs and a folder of e-mail messages (make_doc_corpus.py: a few
hundred PDFs, a few thousand messages) against what a user would script without it:
  - PDFs: `for f in *.pdf; do pdftotext "$f" - | ondrel-cli scan; done` (poppler-utils),
  - mail: a Python script that decodes each message with the email package (default policy, every
    part walked, text parts by get_content, the others by get_payload(decode=True)) and pipes the
    text to one `ondrel-cli scan`.
Target: scan with its default -j at least 5x faster than each. Times are the best of --runs, wall
clock and user CPU (of the whole pipeline) each, since the machine may be shared. The findings are
counted and checked against what was planted: the same numbers in the PDFs as the pdftotext loop
finds, and in the mail the numbers of the text parts (which the script finds too) besides those in
attached PDFs (which the script hands on as PDF bytes, where nothing is found).

With --old-cli, also `scan -j 1` of one plain-text file (make_scan_corpus.py, --plain-mib MiB) with
this build and with the old one: the document readers must cost plain text nothing.

Usage: doc_bench.py [path/to/ondrel-cli] [--runs 3] [--corpus DIR] [--old-cli PATH] [--plain-mib 256]
The corpus is kept in --corpus (default /tmp/ondrel-doc-corpus) for the next run; delete it by hand.
"""
import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# What a user would write to decode every message of a folder and hand its text to scan.
MAIL_SCRIPT = r"""
import email, os, sys
from email import policy
out = sys.stdout.buffer
folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    with open(os.path.join(folder, name), 'rb') as f:
        msg = email.message_from_binary_file(f, policy=policy.default)
    for part in msg.walk():
        if part.is_multipart():
            continue
        if part.get_content_maintype() == 'text':
            out.write(part.get_content().encode('utf-8', 'replace'))
        else:
            out.write(part.get_payload(decode=True) or b'')
        out.write(b'\n')
"""


def load():
    return os.getloadavg()


def timed(shell_line):
    """(wall seconds, user CPU seconds, system CPU seconds, standard output) of one shell line, the
    CPU of every process of the pipeline included (the shell waits for them all)."""
    start = time.perf_counter()
    proc = subprocess.Popen(["/bin/sh", "-c", shell_line], stdout=subprocess.PIPE)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    # scan's status is 1 when it finds a number.
    if proc.returncode > 1:
        sys.exit(f"doc_bench.py: failed ({proc.returncode}): {shell_line}")
    return wall, usage.ru_utime, usage.ru_stime, out


def best(shell_line, runs):
    walls, users, systems = [], [], []
    out = b""
    for _ in range(runs):
        wall, user, system, out = timed(shell_line)
        walls.append(wall)
        users.append(user)
        systems.append(system)
    return min(walls), min(users), min(systems), out


def q(path):
    return "'" + path.replace("'", "'\\''") + "'"


def findings(out):
    return sum(1 for line in out.splitlines() if line.strip())


def compare(title, ours_line, peer_line, runs, target):
    print(f"\n{title}   (load before: {' '.join(f'{x:.2f}' for x in load())})")
    ours = best(ours_line, runs)
    peer = best(peer_line, runs)
    print(f"  {'':34} {'wall s':>8} {'user s':>8} {'sys s':>7} {'findings':>9}")
    print(f"  {'ondrel-cli scan (default -j)':34} {ours[0]:8.2f} {ours[1]:8.2f} {ours[2]:7.2f} {findings(ours[3]):9}")
    print(f"  {'user script':34} {peer[0]:8.2f} {peer[1]:8.2f} {peer[2]:7.2f} {findings(peer[3]):9}")
    wall_ratio = peer[0] / ours[0]
    cpu_ratio = (peer[1] + peer[2]) / max(ours[1] + ours[2], 1e-9)
    verdict = "met" if wall_ratio >= target else "MISSED"
    print(f"  speed-up: {wall_ratio:.1f}x wall ({verdict}, target {target}x), {cpu_ratio:.1f}x CPU (user+sys)")
    return findings(ours[3]), findings(peer[3]), wall_ratio >= target


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli", nargs="?", default=os.path.join(HERE, "../../build/cli/ondrel-cli"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--corpus", default="/tmp/ondrel-doc-corpus")
    parser.add_argument("--pdfs", type=int, default=300)
    parser.add_argument("--mails", type=int, default=3000)
    parser.add_argument("--old-cli")
    parser.add_argument("--plain-mib", type=int, default=256)
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK):
        sys.exit(f"doc_bench.py: no ondrel-cli at {cli}")
    if subprocess.call(["sh", "-c", "command -v pdftotext"], stdout=subprocess.DEVNULL) != 0:
        sys.exit("doc_bench.py: pdftotext missing (Debian package poppler-utils)")
    print(f"machine: {os.cpu_count()} cores; load: {' '.join(f'{x:.2f}' for x in load())}")

    planted_file = os.path.join(args.corpus, "planted.json")
    if not os.path.exists(planted_file):
        print(f"writing the corpus ({args.pdfs} PDFs, {args.mails} messages) to {args.corpus} ...", flush=True)
        subprocess.check_call([sys.executable, os.path.join(HERE, "make_doc_corpus.py"), args.corpus,
                               "--pdfs", str(args.pdfs), "--mails", str(args.mails)], stdout=subprocess.DEVNULL)
    with open(planted_file) as f:
        planted = json.load(f)
    pdfs = os.path.join(args.corpus, "pdf")
    mail = os.path.join(args.corpus, "mail")

    ok = True
    ours, peer, met = compare(
        f"PDFs: {len(os.listdir(pdfs))} files", f"{q(cli)} scan {q(pdfs)}",
        f"for f in {q(pdfs)}/*.pdf; do pdftotext \"$f\" - | {q(cli)} scan; done", args.runs, 5)
    ok = ok and met
    print(f"  planted {planted['pdf']}: " + ("all found by both" if ours == peer == planted["pdf"] else
                                             f"FINDINGS DIFFER (ours {ours}, pdftotext {peer})"))
    ok = ok and ours == peer == planted["pdf"]

    ours, peer, met = compare(
        f"Mail: {len(os.listdir(mail))} messages", f"{q(cli)} scan {q(mail)}",
        f"/usr/bin/python3 -c {q(MAIL_SCRIPT)} {q(mail)} | {q(cli)} scan", args.runs, 5)
    ok = ok and met
    expected_ours = planted["mail_text"] + planted["mail_pdf"]
    agree = ours == expected_ours and peer == planted["mail_text"]
    print(f"  planted {planted['mail_text']} in text parts and {planted['mail_pdf']} in attached PDFs: "
          + ("found as expected" if agree else f"FINDINGS DIFFER (ours {ours}, script {peer})"))
    ok = ok and agree

    if args.old_cli:
        plain = os.path.join(args.corpus, "plain")
        if not os.path.isdir(plain):
            subprocess.check_call([sys.executable, os.path.join(HERE, "make_scan_corpus.py"), plain,
                                   "--mib", str(args.plain_mib), "--files", "1", "--peer-mib", "1"],
                                  stdout=subprocess.DEVNULL)
        text = [os.path.join(plain, n) for n in sorted(os.listdir(plain)) if n.startswith("corpus-")][0]
        size = os.path.getsize(text)
        print(f"\nPlain text, scan -j 1, one file of {size / (1 << 20):.0f} MiB   "
              f"(load before: {' '.join(f'{x:.2f}' for x in load())})")
        print(f"  {'':34} {'wall s':>8} {'user s':>8} {'GB/s wall':>10} {'GB/s user':>10} {'findings':>9}")
        for label, binary in (("old build", os.path.abspath(args.old_cli)), ("this build", cli)):
            wall, user, _, out = best(f"{q(binary)} scan -j 1 {q(text)}", args.runs)
            print(f"  {label:34} {wall:8.2f} {user:8.2f} {size / wall / 1e9:10.2f} {size / max(user, 1e-9) / 1e9:10.2f}"
                  f" {findings(out):9}")
    print(f"\nload after: {' '.join(f'{x:.2f}' for x in load())}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
