#!/usr/bin/env bash
# Runs the suite's ctest stages again and again under load, to find the failures
# that come once in many runs (a race, a path two runs share, a bound too tight
# for a loaded machine), on trees that scripts/test.sh has built:
#
#   scripts/hunt.sh [--rounds N] [--cores LIST] [--jobs N] [--busy N] STAGE...
#
# STAGE is one of scripts/test.sh's ctest runs, or a run of the labels that
# race most:
#   asan           build/asan, every test
#   de_DE          build/asan, label locale, under de_DE.UTF-8
#   asan-usbfs     build/asan, label devhost, on the libusb path
#   tsan           build/tsan, label threaded
#   tsan-usbfs     build/tsan, label devhost, on the libusb path
#   asan-threaded  build/asan, labels threaded and devhost
# --rounds N    runs of each stage (default 5)
# --cores LIST  the processors the runs may use, as taskset takes them (0,1 is a
#               two-core machine; default: all)
# --jobs N      ctest's parallel jobs (default: twice the processors given)
# --busy N      busy loops beside each run on the same processors (default 0)
#
# Each round's output and JUnit report go to build/hunt/<stage>/; the summary
# (build/hunt/summary.txt, and standard output) has one line a round: the stage,
# the round, the processors, jobs and busy loops, how long it took, and the tests
# that failed (or ctest's exit status, when a round ran nothing or ctest could not
# run: such a round counts as failed too). The kernel protections a killed test may
# have left off are put back as scripts/test.sh puts them back. Exits with 1 when a
# round failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/sanitizer-env.sh"

rounds=5
cores=$(seq -s, 0 $(($(nproc) - 1)))
jobs=""
busy=0
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --busy) busy=$2; shift 2 ;;
    -*) echo "hunt.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: scripts/hunt.sh [--rounds N] [--cores LIST] [--jobs N] [--busy N] STAGE..." >&2; exit 2; }
processors=$(taskset -c "$cores" nproc)
jobs=${jobs:-$((2 * processors))}

. "$root/scripts/put-back-kernel-protections.sh"

busy_pids=()
stop_busy() {
  local pid
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null; done
  busy_pids=()
}
trap 'stop_busy; put_back_kernel_protections' EXIT

# A stage's environment, tree and label (none: every test), separated by ";".
stage_command() {
  case $1 in
    asan) echo ";asan;" ;;
    de_DE) echo "LC_ALL=de_DE.UTF-8;asan;locale" ;;
    asan-usbfs) echo "R41_DEVHOST_VIA_USBFS=1;asan;devhost" ;;
    tsan) echo ";tsan;threaded" ;;
    tsan-usbfs) echo "R41_DEVHOST_VIA_USBFS=1;tsan;devhost" ;;
    asan-threaded) echo ";asan;threaded|devhost" ;;
    *) return 1 ;;
  esac
}

mkdir -p "$root/build/hunt"
summary="$root/build/hunt/summary.txt"
status=0
for stage in "$@"; do
  command=$(stage_command "$stage") || { echo "hunt.sh: no stage $stage" >&2; exit 2; }
  IFS=';' read -r environment tree label <<<"$command"
  out="$root/build/hunt/$stage"
  mkdir -p "$out"
  for round in $(seq 1 "$rounds"); do
    for _ in $(seq 1 "$busy"); do
      taskset -c "$cores" sh -c 'while :; do :; done' &
      busy_pids+=($!)
    done
    name="$(date +%Y%m%d-%H%M%S)-$$-$round"
    started=$SECONDS
    taskset -c "$cores" env ${environment:+"$environment"} ctest --test-dir "$root/build/$tree" ${label:+-L "$label"} \
      -j "$jobs" --output-on-failure --test-output-size-passed 1048576 \
      --output-junit "$out/$name.xml" --no-tests=error >"$out/$name.log" 2>&1
    result=$?
    stop_busy
    # A round is clean only when ctest ran tests and said all went well: a failed
    # test, a round that ran nothing, and a ctest that could not run all fail it.
    # ctest lists each failed test on a line of its own, indented with a tab.
    failed=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p' "$out/$name.log" | tr '\n' ' ')
    if [ "$result" -ne 0 ] && [ -z "$failed" ]; then
      failed="(ctest exited $result: $(grep -m1 -E 'No tests were found|tests failed out of' "$out/$name.log" || echo 'see the log'))"
    fi
    [ -z "$failed" ] || status=1
    line="$stage round $round/$rounds cores=$cores jobs=$jobs busy=$busy $((SECONDS - started)) s: ${failed:-clean}"
    echo "$line" | tee -a "$summary"
  done
done
exit $status
