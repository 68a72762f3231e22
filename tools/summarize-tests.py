#!/usr/bin/env python3
"""The end of the test command's output, from CTest's log of the run (LastTest.log): the
slowest tests with their times (and the processor time their runner reports), every failed check (the runner's "Failures:" lines of each
test, and each test that ended without its runner's totals, such as a crash, a time-out or a
failed script, as one failure), then the runner's totals summed over all tests as its last
line, "N passed, N failed".

usage: summarize-tests.py [--times FILE] LastTest.log [number of slowest tests, default 15]
  --times FILE  also write every test's wall time to FILE, one "seconds<TAB>name" per line:
                the table from which CTest orders the tests, longest first (tests/TestTimes.cmake)
"""
import re
import sys

TOTALS = re.compile(r"^(\d+) passed, (\d+) failed$")
PROCESSOR = re.compile(r"^\[ DONE \] .*\(\d+ ms, processor (\d+) ms, \d+ passed, \d+ failed\)$")


def processor_seconds(output):
    """The processor time the runner reports for the test's classes, in seconds; None without."""
    times = [int(m.group(1)) for m in map(PROCESSOR.match, output) if m]
    return sum(times) / 1000.0 if times else None


def read_tests(path):
    """Yields (name, seconds, passed, output lines) per test of the log."""
    with open(path, encoding="utf-8", errors="replace") as log:
        lines = log.read().split("\n")
    i = 0
    while i < len(lines):
        m = re.match(r"^\d+/\d+ Test: (.*)$", lines[i])
        if not m:
            i += 1
            continue
        name, output, seconds, passed = m.group(1), [], 0.0, False
        i += 1
        while i < len(lines) and lines[i] != "Output:":
            i += 1
        i += 2  # the rule under "Output:"
        while i < len(lines) and not lines[i].startswith("<end of output>"):
            output.append(lines[i])
            i += 1
        while i < len(lines) and not re.match(r"^\d+/\d+ Test: ", lines[i]):
            t = re.match(r"^Test time =\s*([0-9.]+) sec", lines[i])
            if t:
                seconds = float(t.group(1))
            if lines[i].startswith("Test Passed."):
                passed = True
            i += 1
        yield name, seconds, passed, output


def write_times(path, tests):
    """The table of the tests' wall times, longest first; a test the log holds twice counts once."""
    times = {}
    for name, seconds, _, _ in tests:
        times[name] = max(seconds, times.get(name, 0.0))
    with open(path, "w", encoding="utf-8") as table:
        table.write("# seconds<TAB>test: the wall times of a run, from which CTest starts the longest tests first\n")
        for name, seconds in sorted(times.items(), key=lambda t: (-t[1], t[0])):
            table.write("%.0f\t%s\n" % (seconds, name))


def main():
    args = sys.argv[1:]
    times_file = None
    if len(args) >= 2 and args[0] == "--times":
        times_file, args = args[1], args[2:]
    if not args:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    slowest = int(args[1]) if len(args) > 1 else 15
    try:
        tests = list(read_tests(args[0]))
    except OSError as e:
        print("no test log: %s" % e)
        return 1
    if times_file:
        try:
            write_times(times_file, tests)
        except OSError as e:
            print("could not write the test times: %s" % e)

    passes = failures = 0
    failure_lines = []
    for name, seconds, passed, output in tests:
        totals = [TOTALS.match(l) for l in output if TOTALS.match(l)]
        if totals:
            passes += int(totals[-1].group(1))
            failures += int(totals[-1].group(2))
            block = False
            for l in output:
                if l == "Failures:":
                    block = True
                elif block and l.startswith("  "):
                    failure_lines.append(l)
                else:
                    block = False
        if not passed and (not totals or int(totals[-1].group(2)) == 0):
            failures += 1
            last = next((l for l in reversed(output) if l.strip()), "no output")
            failure_lines.append("  %s: the test failed without a failed check; its last line: %s" % (name, last.strip()[:300]))

    print("The %d slowest of %d tests (wall time, and the processor time of all their threads):"
          % (min(slowest, len(tests)), len(tests)))
    for name, seconds, _, output in sorted(tests, key=lambda t: -t[1])[:slowest]:
        processor = processor_seconds(output)
        print("  %7.1f s  %s  %s" % (seconds, "%6.1f s" % processor if processor is not None else "     -  ", name))
    reported = [p for p in (processor_seconds(t[3]) for t in tests) if p is not None]
    print("Time of all tests: %.0f s; processor time of their tests proper: %.0f s (without start-up)"
          % (sum(t[1] for t in tests), sum(reported)))
    if failure_lines:
        print("Failures:")
        for l in failure_lines:
            print(l)
    print("%d passed, %d failed" % (passes, failures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
