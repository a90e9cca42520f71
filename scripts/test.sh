#!/usr/bin/env bash
# Installs what the tests need (scripts/install-packages.sh test), builds the suite and
# runs every test:
#   build/asan     everything with clang, AddressSanitizer and UndefinedBehaviorSanitizer,
#                  and the fuzz targets: every test, each fuzz target for a short run on its
#                  seed corpus (label 'fuzz'), the USB tests on a real kernel in a
#                  QEMU guest (label 'guest'), the tests labelled 'locale' once more
#                  under a comma-decimal locale, and the tests that start a device host
#                  (label 'devhost') once more with its instruments behind emulated
#                  usbfs nodes, through libusb;
#   build/tsan     the tests labelled 'threaded', with clang and ThreadSanitizer (those
#                  that start a device host also on the libusb path);
#   build/release  the release configuration (g++, as scripts/run-tarnveil.sh builds it)
#                  with the benchmarks, and the tests' sources compiled for g++'s
#                  warnings (R41_TESTS_CHECK_ONLY), so that no warning of either
#                  compiler can pass unseen; its device host runs the device host's
#                  memory tests (from build/asan) both ways, since only the C
#                  library's allocator gives memory back as a user's host does.
# It ends with the tests that were skipped, each with the reason it gave, and the
# rows of tables that tests skipped inside, each with its reason
# (scripts/skipped-tests.sh, from the runs' reports in build/test-results).
# R41_JOBS sets the parallel jobs (default: the number of processors).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-packages.sh" test

jobs=${R41_JOBS:-$(nproc)}

. "$root/scripts/put-back-kernel-protections.sh"
trap put_back_kernel_protections EXIT
. "$root/scripts/sanitizer-env.sh"

# Every tree needs every test bed: a missing library stops the configure step here
# instead of leaving a part of the suite out.
configure() {
  local dir=$1; shift
  cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DR41_REQUIRE_TEST_BEDS=ON "$@" >/dev/null
}
with_clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

# The guest tests' kernel is fetched and unpacked while the suite builds; the tests
# wait for it, or make it themselves when this did not.
mkdir -p "$root/build/asan/guest"
"$root/sim/guest/image/prepare-image.sh" "$root/build/asan/guest" >"$root/build/asan/guest/prefetch.log" 2>&1 &

# Each stage's heading says when it began, in seconds since this command started.
stage() { echo "== $* [$SECONDS s]"; }

# One ctest run, its report kept under the run's name for the list of skipped tests,
# with the whole output of the tests that passed: the rows a table skipped are said
# there (testing/SkippedRow.h), however much the test wrote before.
results="$root/build/test-results"
rm -rf "$results"
mkdir -p "$results"
run_ctest() {
  local name=$1; shift
  ctest "$@" --test-output-size-passed 1048576 --output-junit "$results/$name.xml"
}

status=0
stage "build/asan: clang, AddressSanitizer + UndefinedBehaviorSanitizer, fuzz targets"
configure build/asan "${with_clang[@]}" -DR41_SANITIZE=address -DR41_FUZZ=ON
cmake --build "$root/build/asan" -j "$jobs"
run_ctest build-asan --test-dir "$root/build/asan" -j "$jobs" --output-on-failure --no-tests=error || status=1

if locale -a 2>/dev/null | grep -ix 'de_DE.utf8' >/dev/null; then
  stage "locale runs under de_DE.UTF-8"
  LC_ALL=de_DE.UTF-8 run_ctest build-asan-de_DE --test-dir "$root/build/asan" -L locale -j "$jobs" --output-on-failure ||
    status=1
else
  echo "de_DE.UTF-8 is not installed: the locale runs are skipped" >&2
  status=1
fi

stage "the device-host tests again, on the libusb path (emulated usbfs nodes)"
R41_DEVHOST_VIA_USBFS=1 run_ctest build-asan-usbfs --test-dir "$root/build/asan" -L devhost -j "$jobs" --output-on-failure ||
  status=1

stage "build/tsan: clang, ThreadSanitizer, the threaded tests"
configure build/tsan "${with_clang[@]}" -DR41_SANITIZE=thread
cmake --build "$root/build/tsan" -j "$jobs" --target threaded_tests
if [ -n "$(ctest --test-dir "$root/build/tsan" -N -L threaded | grep 'Test *#')" ]; then
  run_ctest build-tsan --test-dir "$root/build/tsan" -L threaded -j "$jobs" --output-on-failure || status=1
  R41_DEVHOST_VIA_USBFS=1 run_ctest build-tsan-usbfs --test-dir "$root/build/tsan" -L devhost -j "$jobs" --output-on-failure ||
    status=1
fi

stage "build/release: g++, release configuration with the benchmarks"
configure build/release -DR41_BENCHMARKS=ON -DR41_TESTS_CHECK_ONLY=ON
if cmake --build "$root/build/release" -j "$jobs"; then
  # The sanitizers' allocators keep what is freed, or give it back, their own way:
  # what the host gives back to the system is seen with the C library's allocator,
  # as in the host users run, so the memory tests run once more against it.
  stage "the device host's memory tests against the release host, both ways"
  for via in 0 1; do
    R41_DEVHOST_PROGRAM="$root/build/release/bin/r41-devhost" R41_DEVHOST_VIA_USBFS=$via \
      run_ctest "build-release-memory-$via" --test-dir "$root/build/asan" -R '/HostMemory\.' -j "$jobs" \
      --output-on-failure --no-tests=error || status=1
  done
else
  status=1
fi

stage "skipped tests, each with the reason it gave"
shopt -s nullglob
reports=("$results"/*.xml)
shopt -u nullglob
"$root/scripts/skipped-tests.sh" "${reports[@]}" || status=1

stage "done"
exit $status
