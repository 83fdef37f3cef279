#!/usr/bin/env python3
"""Times tolbrix against `cat FILE > OUT` on the same list files, as whole processes.

Generates list files of 60-byte lines (a typical 40-line notice, 64 KB, 1 MB and 100 MB, with
CR LF and with LF), 1 MB of code page 437, 1 MB and 100 MB of 8-byte lines, 100 MB of UTF-8, and
1 MB and 100 MB of random words in mixed UTF-8 (from a fixed seed), and runs each program on each
file through the small launcher `measure`, both writing a new file every time. The programs take
turns sample by sample (the one that goes first changes each time), so that a change in the
machine's load falls on all. A sample of a short case is the mean of many runs in a row, since a
single run of a millisecond is mostly noise. For each case it reports the median of the samples,
their range from min to max, the ratio of the medians, and the peak memory (maximum resident set
size) of each program. The 100 MB files of 60-byte lines are also run with the encoding set by
/E:, which skips the encoding's decision. --also times other builds of tolbrix in the same turns
(a fast path left out, the tree before a change) and gives each one's ratio against cat.

    cmake --preset bench && cmake --build --preset bench
    bench/compare-with-cat.py [--samples N] [--cases NAME...] [--also LABEL=PROGRAM...]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

MB = 1_000_000

ASCII_LINE = "x" * 60
# 10 million lines of 8 bytes, some hundred thousand messages: what costs by the line and by the
# message shows here.
SHORT_LINE = "x" * 8
# 60 bytes of UTF-8 with a character of two or three bytes every few letters, each of which has a
# code page 437 form: quotes, a dash, accents, a degree sign, a fraction, box drawing.
UTF8_LINE = "\u201cCaf\u00e9\u201d \u2013 20 \u00b0C, \u00bd off \u2550\u2550 Gr\u00fc\u00dfe " + "x" * 14

# Words as a sysop's mixed text has them, from the file that the benchmark of the conversion
# (tolbrix_bench.cpp) reads too; both draw from them in the same way.
WORDS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mixed-words.txt")


def mixed_words():
    with open(WORDS_FILE, encoding="utf-8") as words:
        return [line.rstrip("\n") for line in words if line.strip() and not line.startswith("# ")]


MIXED_LINE_BYTES = 70
MIXED = "mixed words"  # in place of a line: the list file is made of random words

# A DOS bulletin's line of 60 bytes in code page 437: box drawing, accented letters and a degree
# sign, never 0xE3 (which ends a line in a packet).
CP437_LINE = b"\xBA Caf\x82 \x84rger \xB3 20 \xF8C \xCD\xCD\xCD\xCD \xAB off \xBB " + b"x" * 26

# name, list-file size, line end, line, switches, samples, runs per sample
CASES = [("40 lines, CR LF", 40 * 62, b"\r\n", ASCII_LINE, [], 41, 40),
         ("64 KB, CR LF", 64_000, b"\r\n", ASCII_LINE, [], 41, 20),
         ("1 MB, CR LF", 1 * MB, b"\r\n", ASCII_LINE, [], 31, 8),
         ("1 MB, LF", 1 * MB, b"\n", ASCII_LINE, [], 31, 8),
         ("1 MB, code page 437", 1 * MB, b"\r\n", CP437_LINE, [], 31, 8),
         ("1 MB, mixed UTF-8", 1 * MB, b"\r\n", MIXED, [], 31, 8),
         ("1 MB, 8-byte lines", 1 * MB, b"\r\n", SHORT_LINE, [], 31, 8),
         ("100 MB, CR LF", 100 * MB, b"\r\n", ASCII_LINE, [], 15, 1),
         ("100 MB, LF", 100 * MB, b"\n", ASCII_LINE, [], 15, 1),
         ("  with /E:437", 100 * MB, b"\n", ASCII_LINE, ["/E:437"], 15, 1),
         ("100 MB, 8-byte lines", 100 * MB, b"\r\n", SHORT_LINE, [], 15, 1),
         ("100 MB, UTF-8", 100 * MB, b"\r\n", UTF8_LINE, [], 15, 1),
         ("  with /E:UTF-8", 100 * MB, b"\r\n", UTF8_LINE, ["/E:UTF-8"], 15, 1),
         ("100 MB, mixed UTF-8", 100 * MB, b"\r\n", MIXED, [], 15, 1)]


def make_mixed(path, size, line_end):
    """Random words from a fixed seed, a blank between two, in lines of at most MIXED_LINE_BYTES,
    up to `size` bytes; a plain 64-bit LCG, the same as the benchmark's, draws the words."""
    words = [word.encode() for word in mixed_words()]
    state = 437
    lines = []
    line = b""
    written = 0
    with open(path, "wb") as out:
        while written < size:
            state = (state * 6364136223846793005 + 1442695040888963407) % 2**64
            word = words[(state >> 33) % len(words)]
            if len(line) + 1 + len(word) > MIXED_LINE_BYTES:
                lines.append(line + line_end)
                written += len(lines[-1])
                line = word
                if len(lines) == 10000:
                    out.write(b"".join(lines))
                    lines = []
            else:
                line = line + b" " + word if line else word
        out.write(b"".join(lines))


def make_list(path, size, line_end, text):
    if text == MIXED:
        make_mixed(path, size, line_end)
        return
    line = (text if isinstance(text, bytes) else text.encode()) + line_end
    with open(path, "wb") as out:
        count = max(1, size // len(line))
        chunk = line * 1000
        for _ in range(count // 1000):
            out.write(chunk)
        out.write(line * (count % 1000))


def sample(launcher, argv, cwd, runs, fresh, stdout_path=None):
    """One sample through the launcher: (mean wall seconds of a run, peak RSS in KiB)."""
    command = [launcher, "--repeat", str(runs), "--fresh", fresh]
    command += ["--stdout", stdout_path] if stdout_path else []
    result = subprocess.run(command + argv, cwd=cwd, check=True, capture_output=True, text=True)
    wall, peak, code = result.stdout.split()
    if int(code) != 0:
        sys.exit(f"{' '.join(argv)} exited with {code}")
    return int(wall) / 1e9, int(peak)


def load():
    with open("/proc/loadavg") as averages:
        return " ".join(averages.read().split()[:3])


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tolbrix", default=os.path.join(top, "build", "bench", "src", "tolbrix"))
    parser.add_argument("--measure", default=os.path.join(top, "build", "bench", "bench", "measure"))
    parser.add_argument("--cat", default="/bin/cat")
    parser.add_argument("--samples", type=int, default=0, help="samples per case (default: by size)")
    parser.add_argument("--cases", nargs="*", help="only the cases whose name begins so")
    parser.add_argument("--also", nargs="*", default=[], metavar="LABEL=PROGRAM",
                        help="other builds of tolbrix to time in the same turns")
    args = parser.parse_args()
    tolbrix = os.path.abspath(args.tolbrix)
    others = [(label, os.path.abspath(path))
              for label, _, path in (also.partition("=") for also in args.also)]
    for program in [tolbrix] + [path for _, path in others]:
        if not os.access(program, os.X_OK):
            sys.exit(f"no program at {program}: build the bench preset first")
    launcher = os.path.abspath(args.measure)

    print(f"load average at the start: {load()}")
    with tempfile.TemporaryDirectory(prefix="tolbrix-bench-") as work:
        print(f"{'list file':<20}{'tolbrix (min to max)':>26}{'cat (min to max)':>26}{'ratio':>7}"
              f"{'tolbrix peak':>14}{'cat peak':>10}")
        made = None
        for name, size, line_end, text, switches, samples, runs in CASES:
            if args.cases and not any(name.strip().startswith(c) for c in args.cases):
                continue
            samples = args.samples or samples
            list_file = os.path.join(work, "LIST.TXT")
            if made != (size, line_end, text):
                make_list(list_file, size, line_end, text)
                made = (size, line_end, text)
            packet = os.path.join(work, "OUT.MSG")
            copy = os.path.join(work, "CAT.OUT")

            def tolbrix_run(program):
                return lambda: sample(launcher, [program, "/R:OUT", "/L:LIST.TXT"] + switches,
                                      work, runs, packet)

            def theirs():
                return sample(launcher, [args.cat, list_file], work, runs, copy, copy)

            ours = tolbrix_run(tolbrix)
            programs = [ours, theirs] + [tolbrix_run(path) for _, path in others]
            results = {program: [] for program in programs}
            for i in range(samples):
                for program in programs[i % len(programs):] + programs[:i % len(programs)]:
                    results[program].append(program())

            def summary(measured):
                walls = sorted(wall * 1000 for wall, _ in measured)
                text = f"{statistics.median(walls):.2f} ({walls[0]:.2f} to {walls[-1]:.2f})"
                return statistics.median(walls), text, max(peak for _, peak in measured) / 1024

            our_median, our_text, our_peak = summary(results[ours])
            their_median, their_text, their_peak = summary(results[theirs])
            print(f"{name:<20}{our_text:>26}{their_text:>26}{our_median / their_median:>7.2f}"
                  f"{our_peak:>11.2f} MB{their_peak:>7.2f} MB", flush=True)
            for (label, _), program in zip(others, programs[2:]):
                median, text, peak = summary(results[program])
                print(f"{'  ' + label:<20}{text:>26}{'':>26}{median / their_median:>7.2f}"
                      f"{peak:>11.2f} MB", flush=True)
    print(f"load average at the end: {load()}")
    print("times in ms, the median of the samples; a sample of a short case is the mean of "
          "several runs")
    print("targets: 40 lines 0.90, 64 KB 1.10, 1 MB 1.40, 1 MB of code page 437 1.50, 1 MB of "
          "mixed UTF-8 2.30, 1 MB of 8-byte lines 1.60 times cat; guards: 100 MB 3.0, 100 MB of "
          "mixed UTF-8 5.0 times cat; peak at most 2 MB")


if __name__ == "__main__":
    main()
