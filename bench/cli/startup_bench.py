#!/usr/bin/python3
"""Start-up cost of ondrel-cli: the best of N runs of `mask < /dev/null` (nothing to read, so what is
left is the loader mapping and relocating the libraries, and the program's own start), and how many
libraries ldd lists. Several programs are timed in turns, so that a busy machine weighs on them alike:

    startup_bench.py build/cli/ondrel-cli [other/ondrel-cli ...] [--runs 30]
"""

import argparse
import subprocess
import time


def libraries(program):
    return len(subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout.splitlines())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--runs", type=int, default=30)
    args = parser.parse_args()
    best = {program: float("inf") for program in args.programs}
    with open("/dev/null", "rb") as empty:
        for _ in range(args.runs):
            for program in args.programs:
                start = time.perf_counter()
                subprocess.run([program, "mask"], stdin=empty, stdout=subprocess.DEVNULL, check=True)
                best[program] = min(best[program], time.perf_counter() - start)
    for program in args.programs:
        print("%-50s best of %d: %6.1f ms   ldd: %d libraries" % (program, args.runs, best[program] * 1e3,
                                                                  libraries(program)))


if __name__ == "__main__":
    main()
