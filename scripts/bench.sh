#!/usr/bin/env bash
# Builds and runs every benchmark and prints one table of their figures:
#   scripts/bench.sh [--base COMMIT] [BENCHMARK...]
# Installs what it needs when it is missing (scripts/install-packages.sh bench),
# builds the release configuration with the benchmarks (build/release, g++, as
# scripts/test.sh builds it) and runs each benchmark (every one, or the ones named);
# their results stay in build/release/bench-results/<benchmark>.json. Each row is
# one figure a benchmark reports (testing/BenchmarkFigures.h): its value and, when
# it has one, its target; the last line counts the targets met. The figures
# depend on the machine and on what else runs on it, and on the disk under
# TMPDIR, where the benchmarks keep their settings files.
#
# --base COMMIT sets this tree's loop-closed sweep beside the same sweep of an
# earlier commit: the commit's files are taken out of git into
# build/bench-base/<commit>/src (kept there, with its build beside it, for the next
# run), its sweep benchmark is built in the same configuration, and both builds'
# sweeps run in turns within this one run (R41_BENCH_ROUNDS runs of each, default
# 6, in the order base, this, this, base, ...). The table then shows the median
# points a second and busiest 100 ms of each build and their ratio, whose target
# is this build within 1.2 times of the base.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: scripts/bench.sh [--base COMMIT] [BENCHMARK...]"

base=""
if [ "${1:-}" = "--base" ]; then
  [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
  base=$(git -C "$root" rev-parse --verify --quiet "$2^{commit}") ||
    { echo "bench.sh: '$2' names no commit" >&2; exit 2; }
  shift 2
fi
rounds=${R41_BENCH_ROUNDS:-6}
case "$rounds" in ''|*[!0-9]*|0) echo "bench.sh: R41_BENCH_ROUNDS must be a whole number above 0" >&2; exit 2;; esac

"$root/scripts/install-packages.sh" bench

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
export QT_QPA_PLATFORM=offscreen
jobs=${R41_JOBS:-$(nproc)}

configure() {
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DR41_BENCHMARKS=ON >/dev/null
}

tree="$root/build/release"
configure "$root" "$tree"
cmake --build "$tree" -j "$jobs" --target benchmarks

mapfile -t all < "$tree/benchmarks.txt"
benchmarks=("$@")
[ ${#benchmarks[@]} -eq 0 ] && benchmarks=("${all[@]}")
results="$tree/bench-results"
mkdir -p "$results"
outputs=()
for name in "${benchmarks[@]}"; do
  [ -z "$name" ] && continue
  if [ ! -x "$tree/bin/$name" ]; then
    echo "bench.sh: no benchmark '$name' (there are: ${all[*]})" >&2
    exit 2
  fi
  echo "== $name" >&2
  "$tree/bin/$name" --benchmark_out="$results/$name.json" --benchmark_out_format=json >/dev/null
  outputs+=("$results/$name.json")
done

if [ -n "$base" ]; then
  sweep=tarnveil_sweep_benchmark
  filter='^SweepOf1024PointsToTheDocument/'
  place="$root/build/bench-base/$base"
  if [ ! -d "$place/src" ]; then
    rm -rf "$place/src.part"
    mkdir -p "$place/src.part"
    git -C "$root" archive "$base" | tar -x -C "$place/src.part"
    mv "$place/src.part" "$place/src"
  fi
  echo "== $sweep of ${base:0:7} (build/bench-base/$base)" >&2
  configure "$place/src" "$place/build"
  cmake --build "$place/build" -j "$jobs" --target "$sweep"
  runs="$results/side-by-side"
  rm -rf "$runs"
  mkdir -p "$runs"
  for ((round = 0; round < rounds; round++)); do
    order=(base this)
    (( round % 2 )) && order=(this base)
    for which in "${order[@]}"; do
      program="$tree/bin/$sweep"
      [ "$which" = base ] && program="$place/build/bin/$sweep"
      echo "== side by side, round $((round + 1)) of $rounds: $which" >&2
      "$program" --benchmark_filter="$filter" --benchmark_out="$runs/$which-$round.json" \
        --benchmark_out_format=json >/dev/null
    done
  done
  python3 "$root/scripts/bench-side-by-side.py" "${base:0:7}" "$runs" > "$results/side-by-side.json"
  outputs+=("$results/side-by-side.json")
fi

python3 - "${outputs[@]}" <<'PY'
import json, sys

rows, met, targets = [], 0, 0
for path in sys.argv[1:]:
    with open(path) as f:
        report = json.load(f)
    for run in report.get("benchmarks", []):
        if run.get("error_occurred"):
            rows.append((run["name"], "not run: " + run.get("error_message", ""), ""))
            continue
        for key, value in run.items():
            if not key.startswith("fig:") or key.endswith((" <=", " >=")):
                continue
            figure = key[4:]
            target = ""
            for sign in ("<=", ">="):
                bound = run.get(key + " " + sign)
                if bound is None:
                    continue
                ok = value <= bound if sign == "<=" else value >= bound
                targets += 1
                met += ok
                target = "%s %.6g%s" % (sign, bound, "" if ok else "  (missed)")
            rows.append((figure, "%.4g" % value, target))

width = max([len(r[0]) for r in rows] + [6])
print("%-*s  %12s  %s" % (width, "figure", "value", "target"))
print("%s  %s  %s" % ("-" * width, "-" * 12, "-" * 16))
for figure, value, target in rows:
    print("%-*s  %12s  %s" % (width, figure, value, target or "-"))
print("%d of %d targets met" % (met, targets))
PY
