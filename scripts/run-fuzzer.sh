#!/usr/bin/env bash
# Runs one libFuzzer target for a while: run-fuzzer.sh <found-folder> <seed-folder> <seconds>
# The target comes from R41_FUZZ_TARGET. New inputs go to <found-folder>; the seeds
# are only read. A crash leaves its input in <found-folder>/crashes and fails the run.
set -euo pipefail
found=$1 seeds=$2 seconds=$3
mkdir -p "$found/crashes"
exec "$R41_FUZZ_TARGET" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$found/crashes/" "$found" "$seeds"
