#!/usr/bin/env bash
# Builds the suite and runs every test:
#   build/asan  everything, with AddressSanitizer and UndefinedBehaviorSanitizer; all tests,
#               and the tests labelled 'locale' once more under a comma-decimal locale;
#   build/tsan  the tests labelled 'threaded', with ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${R41_JOBS:-$(nproc)}
supp="$root/scripts/sanitizers"

# Let a fresh clone in another folder reuse the compiler cache of an earlier build.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"

configure() {
  local dir=$1; shift
  cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

status=0
configure build/asan -DR41_SANITIZE=address
cmake --build "$root/build/asan" -j "$jobs"
ctest --test-dir "$root/build/asan" -j "$jobs" --output-on-failure --no-tests=error || status=1

if locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  echo "== locale runs under de_DE.UTF-8"
  LC_ALL=de_DE.UTF-8 ctest --test-dir "$root/build/asan" -L locale -j "$jobs" --output-on-failure || status=1
else
  echo "de_DE.UTF-8 is not installed: the locale runs are skipped" >&2
  status=1
fi

configure build/tsan -DR41_SANITIZE=thread
cmake --build "$root/build/tsan" -j "$jobs" --target threaded_tests
if [ -n "$(ctest --test-dir "$root/build/tsan" -N -L threaded | grep 'Test *#')" ]; then
  echo "== threaded tests under ThreadSanitizer"
  ctest --test-dir "$root/build/tsan" -L threaded -j "$jobs" --output-on-failure || status=1
fi

exit $status
