#!/usr/bin/env python3
"""What `ondrel-cli scan` finds and `mask` lets through on a mixed log (make_recall_corpus.py):

    recall_bench.py ONDREL_CLI [--lines N] [--peers NODE_MODULES] [--check]

Prints, per kind of line, the planted numbers and how many scan found, then the totals: recall, false
findings (a finding whose digits were not planted on its line) and numbers mask left in clear. With
--peers, the npm peers of scan_peer.js run on the same file (true and false findings). With --check,
exits 1 unless every planted number is found, nothing else is, and mask leaves none in clear.
"""
import argparse
import collections
import csv
import io
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("cli")
    parser.add_argument("--lines", type=int, default=20000)
    parser.add_argument("--peers", help="a node_modules folder holding credit-card-regex and redact-pii")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        subprocess.run([sys.executable, os.path.join(HERE, "make_recall_corpus.py"), work, "--lines",
                        str(args.lines)], check=True)
        log = os.path.join(work, "mixed.log")
        truth = collections.defaultdict(set)
        kinds = {}
        for row in open(os.path.join(work, "truth.tsv"), encoding="utf-8"):
            line, digits, kind = row.rstrip("\n").split("\t")
            truth[int(line)].add(digits)
            kinds[(int(line), digits)] = kind

        scan = subprocess.run([args.cli, "scan", "--show-numbers", "--format", "csv", log], capture_output=True)
        if scan.returncode not in (0, 1):
            sys.exit("scan failed with status %d: %s" % (scan.returncode, scan.stderr.decode(errors="replace")))
        found = set()
        false = []
        for record in csv.DictReader(io.StringIO(scan.stdout.decode("utf-8"))):
            line = int(record["line"])
            digits = "".join(c for c in record["number"] if c.isdigit())
            if digits in truth.get(line, ()):
                found.add((line, digits))
            else:
                false.append((line, record["number"]))

        mask = subprocess.run([args.cli, "mask", log], capture_output=True, check=True)
        masked = mask.stdout.decode("utf-8").split("\n")
        leaked = []
        for line, numbers in truth.items():
            squeezed = masked[line - 1].replace(" ", "").replace("-", "").replace("\u00a0", "")
            leaked += [(line, n) for n in numbers if n in squeezed]

        per_kind = collections.Counter(kinds.values())
        found_kind = collections.Counter(kinds[key] for key in found)
        print("%-28s %8s %8s" % ("kind of line", "planted", "found"))
        for kind in sorted(per_kind):
            print("%-28s %8d %8d" % (kind, per_kind[kind], found_kind[kind]))
        planted = len(kinds)
        print("scan: %d of %d planted numbers found (recall %.1f %%), %d false findings; mask left %d in clear"
              % (len(found), planted, 100.0 * len(found) / planted, len(false), len(leaked)))
        for line, number in false[:10]:
            print("  false: line %d: %s" % (line, number))
        for line, number in leaked[:10]:
            print("  in clear after mask: line %d: %s" % (line, number))

        if args.peers:
            with open(os.path.join(work, "cards.tsv"), encoding="utf-8") as cards:
                distinct = len(set(cards.read().split("\n")) - {""})
            for peer in ("credit-card-regex", "redact-pii"):
                if not os.path.isdir(os.path.join(args.peers, peer)):
                    print("%s: not installed in %s (skipped)" % (peer, args.peers))
                    continue
                out = subprocess.run(["node", os.path.join(HERE, "scan_peer.js"), args.peers, peer, log,
                                      os.path.join(work, "cards.tsv")], capture_output=True, text=True, check=True)
                total, true, wrong = (int(x) for x in out.stdout.split())
                print("%s: %d findings, %d true (%.1f %% of %d planted), %d false"
                      % (peer, total, true, 100.0 * true / distinct, distinct, wrong))

        if args.check and (len(found) != planted or false or leaked):
            sys.exit(1)


if __name__ == "__main__":
    main()
