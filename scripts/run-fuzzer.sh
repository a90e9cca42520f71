#!/usr/bin/env bash
# Runs one libFuzzer target for a while: run-fuzzer.sh <found-folder> <seed-folder> <seconds>
# The target comes from R41_FUZZ_TARGET. New inputs go to <found-folder>; the seeds
# are only read. A crash leaves its input in <found-folder>/crashes and fails the run.
# Targets that need files of their own make them under TMPDIR: a scratch folder in
# memory when the system has one, removed at the end.
set -euo pipefail
found=$1 seeds=$2 seconds=$3
mkdir -p "$found/crashes"
scratch=$(mktemp -d /dev/shm/r41-fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
TMPDIR=$scratch "$R41_FUZZ_TARGET" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$found/crashes/" "$found" "$seeds"
