#!/usr/bin/env bash
# Builds and runs every benchmark and prints one table of their figures:
#   scripts/bench.sh [BENCHMARK...]
# Installs what it needs when it is missing (scripts/install-packages.sh bench),
# builds the release configuration with the benchmarks (build/release, g++, as
# scripts/test.sh builds it) and runs each benchmark (every one, or the ones named);
# their results stay in build/release/bench-results/<benchmark>.json. Each row is
# one figure a benchmark reports (testing/BenchmarkFigures.h): its value and, when
# it has one, its target; the last line counts the targets met. The figures
# depend on the machine and on what else runs on it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-packages.sh" bench

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
export QT_QPA_PLATFORM=offscreen

tree="$root/build/release"
cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DR41_BENCHMARKS=ON >/dev/null
cmake --build "$tree" -j "${R41_JOBS:-$(nproc)}" --target benchmarks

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
