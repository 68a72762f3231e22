#!/usr/bin/env bash
# Runs every benchmark of a Release benchmark build once, builds nothing, and prints one
# table: line, ours, reference, ratio, goal (bench/goals.tsv), met. A benchmark that exits
# non-zero or prints "FAIL: ..." gives a row that fails. Exits non-zero when a row fails or
# misses its goal. Run on a display, inside the loopback-only namespace:
#   unshare -rn sh -c 'ip link set lo up; tools/run-with-xvfb.sh bench/run_all.sh [build-bench]'
# The convolution benchmark gets two cores (BENCH_CORES, default "0,1") as its README line says.
set -u

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-bench}
cores=${BENCH_CORES:-0,1}

if ! ls "$build"/bench/vorna_bench_* >/dev/null 2>&1; then
    echo "no benchmarks in $build/bench: configure with -DVORNA_BENCH=ON and build vorna_benchmarks first" >&2
    exit 2
fi

out=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$out" "$home"' EXIT

for exe in "$build"/bench/vorna_bench_*; do
    [ -x "$exe" ] || continue
    name=$(basename "$exe")
    echo "running $name" >&2
    run=("$exe")
    if [ "$name" = vorna_bench_convolution ] && command -v taskset >/dev/null; then
        run=(taskset -c "$cores" "$exe")
    fi
    # A home of its own: the preset benchmark scans it, none writes the user's settings.
    (cd "$out" && HOME="$home" "${run[@]}") >"$out/$name.out" 2>&1
    echo "exit $?" >>"$out/$name.out"
done

python3 - "$here/goals.tsv" "$out" <<'PY'
import os, re, sys

goals = []
for raw in open(sys.argv[1], encoding="utf-8"):
    if raw.startswith("#") or "\t" not in raw:
        continue
    prefix, goal = raw.rstrip("\n").split("\t", 1)
    kind, limit = re.match(r"(ratio|ours) <= ([0-9.]+)", goal).groups()
    goals.append((prefix, kind, float(limit), goal))

line = re.compile(r"^(?P<name>.*?): ours (?P<ours>[-0-9.]+) (?P<unit>\S+), reference (?P<ref>[-0-9.]+) \S+, ratio (?P<ratio>[-0-9.]+)")
rows, failed = [], False
for fname in sorted(os.listdir(sys.argv[2])):
    bench = fname[:-4]
    for text in open(os.path.join(sys.argv[2], fname), encoding="utf-8", errors="replace"):
        text = text.rstrip("\n")
        if text.startswith("FAIL:"):
            rows.append((bench + ": " + text, "", "", "", "", "FAIL"))
            failed = True
            continue
        if text.startswith("exit ") and text != "exit 0":
            rows.append((bench + " " + text, "", "", "", "", "FAIL"))
            failed = True
            continue
        m = line.match(text)
        if not m:
            continue
        name, unit = m["name"], m["unit"]
        ours, ref, ratio = float(m["ours"]), float(m["ref"]), float(m["ratio"])
        mine = [g for g in goals if (name + ": ").startswith(g[0])]
        if not mine:
            rows.append((name, f"{ours:g} {unit}", f"{ref:g} {unit}", f"{ratio:.3f}", "-", "-"))
            continue
        met = all((ratio if kind == "ratio" else ours) <= limit for _, kind, limit, _ in mine)
        failed = failed or not met
        rows.append((name, f"{ours:g} {unit}", f"{ref:g} {unit}", f"{ratio:.3f}",
                     "; ".join(g[3] for g in mine), "yes" if met else "NO"))

head = ("line", "ours", "reference", "ratio", "goal", "met")
widths = [max(len(r[i]) for r in rows + [head]) for i in range(6)]
for r in [head, tuple("-" * w for w in widths)] + rows:
    print(" | ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
sys.exit(1 if failed else 0)
PY
