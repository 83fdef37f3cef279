#!/usr/bin/env python3
"""Times tolbrix against `cat FILE > OUT` on the same list files, as whole processes.

Generates list files of 60-byte lines (1 MB and 100 MB, with CR LF and with LF, 100 MB of UTF-8,
and a typical 40-line notice), runs each program on each file several times, and reports the
median wall time and the peak memory (maximum resident set size) of each, with their ratio. The
100 MB files are also run with the encoding set by /E:, which skips the decision that a first pass
over the file makes: the difference is what the decision costs.

    cmake --preset bench && cmake --build --preset bench
    bench/compare-with-cat.py [--runs N]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

MB = 1_000_000

ASCII_LINE = "x" * 60
# 60 bytes of UTF-8 with a character of two or three bytes every few letters, each of which has a
# code page 437 form: quotes, a dash, accents, a degree sign, a fraction, box drawing.
UTF8_LINE = "\u201cCaf\u00e9\u201d \u2013 20 \u00b0C, \u00bd off \u2550\u2550 Gr\u00fc\u00dfe " + "x" * 14


def make_list(path, size, line_end, text=ASCII_LINE):
    line = text.encode() + line_end
    with open(path, "wb") as out:
        count = max(1, size // len(line))
        chunk = line * 1000
        for _ in range(count // 1000):
            out.write(chunk)
        out.write(line * (count % 1000))


def run_once(measure, argv, cwd, stdout_path=None):
    """Runs argv through the launcher; returns (wall seconds, peak RSS in KiB, exit status)."""
    command = [measure] + (["--stdout", stdout_path] if stdout_path else []) + argv
    result = subprocess.run(command, cwd=cwd, check=True, capture_output=True, text=True)
    wall, peak, code = result.stdout.split()
    return int(wall) / 1e9, int(peak), int(code)


def measure(launcher, argv, cwd, runs, before=None, stdout_path=None):
    walls, peaks = [], []
    for _ in range(runs):
        if before:
            before()
        wall, peak, code = run_once(launcher, argv, cwd, stdout_path)
        if code != 0:
            sys.exit(f"{' '.join(argv)} exited with {code}")
        walls.append(wall)
        peaks.append(peak)
    return statistics.median(walls), max(peaks)


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tolbrix", default=os.path.join(top, "build", "bench", "src", "tolbrix"))
    parser.add_argument("--measure", default=os.path.join(top, "build", "bench", "bench", "measure"))
    parser.add_argument("--cat", default="/bin/cat")
    parser.add_argument("--runs", type=int, default=0, help="runs per case (default: by size)")
    args = parser.parse_args()
    tolbrix = os.path.abspath(args.tolbrix)
    if not os.access(tolbrix, os.X_OK):
        sys.exit(f"no program at {tolbrix}: build the bench preset first")
    launcher = os.path.abspath(args.measure)

    cases = [("40 lines, CR LF", 40 * 62, b"\r\n", ASCII_LINE, [], 200),
             ("1 MB, CR LF", 1 * MB, b"\r\n", ASCII_LINE, [], 30),
             ("1 MB, LF", 1 * MB, b"\n", ASCII_LINE, [], 30),
             ("100 MB, CR LF", 100 * MB, b"\r\n", ASCII_LINE, [], 5),
             ("100 MB, LF", 100 * MB, b"\n", ASCII_LINE, [], 5),
             ("  with /E:437", 100 * MB, b"\n", ASCII_LINE, ["/E:437"], 5),
             ("100 MB, UTF-8", 100 * MB, b"\r\n", UTF8_LINE, [], 5),
             ("  with /E:UTF-8", 100 * MB, b"\r\n", UTF8_LINE, ["/E:UTF-8"], 5)]
    with tempfile.TemporaryDirectory(prefix="tolbrix-bench-") as work:
        print(f"{'list file':<16}{'tolbrix':>12}{'cat':>12}{'ratio':>8}"
              f"{'tolbrix peak':>15}{'cat peak':>11}")
        made = None
        for name, size, line_end, text, switches, runs in cases:
            runs = args.runs or runs
            list_file = os.path.join(work, "LIST.TXT")
            if made != (size, line_end, text):
                make_list(list_file, size, line_end, text)
                made = (size, line_end, text)
            packet = os.path.join(work, "OUT.MSG")
            copy = os.path.join(work, "CAT.OUT")

            # Both write a new file every time, so that neither pays for cutting an old one.
            def fresh(path):
                return lambda: os.path.exists(path) and os.remove(path)

            ours = measure(launcher, [tolbrix, "/R:OUT", "/L:LIST.TXT"] + switches, work, runs,
                           before=fresh(packet))
            theirs = measure(launcher, [args.cat, list_file], work, runs, before=fresh(copy),
                             stdout_path=copy)
            print(f"{name:<16}{ours[0] * 1000:>10.2f}ms{theirs[0] * 1000:>10.2f}ms"
                  f"{ours[0] / theirs[0]:>8.2f}{ours[1] / 1024:>12.2f} MB{theirs[1] / 1024:>8.2f} MB")
    print("\ntargets: 100 MB at most 3 times cat; 40 lines at most 1.5 times cat; peak under 4 MB")


if __name__ == "__main__":
    main()
