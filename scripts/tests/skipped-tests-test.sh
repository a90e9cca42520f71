#!/usr/bin/env bash
# scripts/skipped-tests.sh on the reports of real ctest runs: a script that skips
# (exit code 77) with its reason as its last line, a GoogleTest skip with its message
# (as gtest_discover_tests marks them), one whose reason the tests' main says on a
# line of its own, with other output after it, one that skipped in each row of a table
# with the trace of the row (each message once), one with no message, and text
# that the report escapes; the rows a test skipped inside a table, each once,
# whether it passed or failed, and after more output than ctest keeps of a passed
# test by default; tests that pass or fail are not listed otherwise; a run with
# nothing skipped says so.
set -euo pipefail
script="$(cd "$(dirname "$0")/.." && pwd)/skipped-tests.sh"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

mkdir "$folder/project"
cat >"$folder/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(skips NONE)
enable_testing()
add_test(NAME Script.Skips COMMAND sh -c "echo 'it needs: x'; echo 'no <private> mount & namespace here' >&2; exit 77")
set_tests_properties(Script.Skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME Suite.GTestSkip COMMAND sh -c "printf '%s\n' '[ RUN      ] Suite.GTestSkip' 'a.cpp:12: Skipped' 'only root can give' 'a link away' '[  SKIPPED ] Suite.GTestSkip (0 ms)'")
add_test(NAME Suite.SkipsInEachRow COMMAND sh -c "printf '%s\n' '[ RUN      ] Suite.SkipsInEachRow' 'a.h:9: Skipped' 'only root can give' 'Google Test trace:' 'b.cpp:88: a plot save' 'a.h:9: Skipped' 'only root can give' 'Google Test trace:' 'b.cpp:88: a bitmap export' 'a.h:30: Skipped' 'no pipe here' '[  SKIPPED ] Suite.SkipsInEachRow (1 ms)'")
add_test(NAME Suite.SaysWhy COMMAND sh -c "printf '%s\n' '[ RUN      ] Suite.SaysWhy' 'a.h:9: Skipped' 'only root can give' 'a link away' '[ SKIP REASON ] only root can give a link away' 'a warning while it tears down' '[  SKIPPED ] Suite.SaysWhy (1 ms)'")
add_test(NAME Suite.Silent COMMAND sh -c "printf '%s\n' '[ RUN      ] Suite.Silent' 'a.cpp:20: Skipped' '' '[  SKIPPED ] Suite.Silent (0 ms)'")
set_tests_properties(Suite.GTestSkip Suite.SkipsInEachRow Suite.SaysWhy Suite.Silent PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME Suite.SkipsRows COMMAND sh -c "head -c 4000 /dev/zero | tr '\\\\0' x; printf '\\n%s\\n' '[ ROW SKIPPED ] a file of root: the test does not run as root' 'a row that ran' '[ ROW SKIPPED ] a file of root: the test does not run as root' '[ ROW SKIPPED ] a <mount>: no mount namespace here' '[  PASSED  ] 1 test.'")
add_test(NAME Suite.SkipsARowAndFails COMMAND sh -c "printf '%s\\n' '[ ROW SKIPPED ] a pipe: only root can give it away' '[  FAILED  ] 1 test'; exit 1")
set_tests_properties(Suite.SkipsRows Suite.SkipsARowAndFails PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME Passes COMMAND sh -c "echo fine")
add_test(NAME Fails COMMAND sh -c "echo broken; exit 1")
add_test(NAME ExitsWith77WithoutSkipping COMMAND sh -c "exit 77")
CMAKE
cmake -S "$folder/project" -B "$folder/build" >/dev/null
ctest --test-dir "$folder/build" --test-output-size-passed 1048576 --output-junit "$folder/asan.xml" >/dev/null 2>&1 || true
ctest --test-dir "$folder/build" -R '^Passes$' --output-junit "$folder/tsan.xml" >/dev/null

expected="asan: Script.Skips: no <private> mount & namespace here
asan: Suite.GTestSkip: only root can give a link away
asan: Suite.SkipsInEachRow: only root can give; no pipe here
asan: Suite.SaysWhy: only root can give a link away
asan: Suite.Silent: (the test gave no reason)
asan: Suite.SkipsRows: a file of root: the test does not run as root
asan: Suite.SkipsRows: a <mount>: no mount namespace here
asan: Suite.SkipsARowAndFails: a pipe: only root can give it away"
listed=$("$script" "$folder/asan.xml" "$folder/tsan.xml")
[ "$listed" = "$expected" ] || fail "listed:
$listed
expected:
$expected"

listed=$("$script" "$folder/tsan.xml")
[ "$listed" = "no test was skipped" ] || fail "a run with nothing skipped listed: $listed"
echo "the skipped tests are listed with their reasons"
