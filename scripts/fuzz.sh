#!/usr/bin/env bash
# Runs the fuzz targets for longer than CI does:
#   scripts/fuzz.sh [-t SECONDS] [TARGET...]
# Builds the fuzz tree (build/asan: clang, AddressSanitizer and UndefinedBehaviorSanitizer,
# the libFuzzer targets) when needed, then runs each target (every one, or the ones
# named) for SECONDS (default 300) on its seed corpus, one after the other. New inputs
# are kept in build/asan/fuzz-corpus/<target> and used again by the next run. A crash,
# a hang or a broken check stops everything with the path of the input that caused it;
# replay it with build/asan/bin/<target> <input>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/sanitizer-env.sh"

seconds=300
if [ "${1:-}" = "-t" ]; then
  seconds=$2
  shift 2
fi
case "$seconds" in ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [-t SECONDS] [TARGET...]" >&2; exit 2;; esac

tree="$root/build/asan"
cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DR41_SANITIZE=address -DR41_FUZZ=ON >/dev/null
cmake --build "$tree" -j "${R41_JOBS:-$(nproc)}" --target fuzzers

declare -A seeds
while IFS='=' read -r name folder; do
  [ -n "$name" ] && seeds[$name]=$folder
done < "$tree/fuzz-targets.txt"

targets=("$@")
[ ${#targets[@]} -eq 0 ] && mapfile -t targets < <(printf '%s\n' "${!seeds[@]}" | sort)
for target in "${targets[@]}"; do
  if [ -z "${seeds[$target]:-}" ]; then
    echo "fuzz.sh: no fuzz target '$target' (there are: ${!seeds[*]})" >&2
    exit 2
  fi
done

for target in "${targets[@]}"; do
  found="$tree/fuzz-corpus/$target"
  mkdir -p "$found"
  echo "== $target: $seconds s"
  if ! R41_FUZZ_TARGET="$tree/bin/$target" "$root/scripts/run-fuzzer.sh" "$found" "${seeds[$target]}" "$seconds" \
       > "$tree/fuzz-corpus/$target.log" 2>&1; then
    input=$(ls -t "$found/crashes"/* 2>/dev/null | head -1)
    echo "fuzz.sh: $target failed (log: $tree/fuzz-corpus/$target.log)" >&2
    grep -E 'ERROR|SUMMARY|^[a-z ]+: ' "$tree/fuzz-corpus/$target.log" | head -5 >&2 || true
    echo "fuzz.sh: the input: ${input:-(none written)}" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|new_units_added)' "$tree/fuzz-corpus/$target.log" | sed 's/^/   /'
done
echo "== every target ran without a fault"
