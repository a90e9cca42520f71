# The sanitizers' run-time options of the test and fuzz commands (sourced by
# scripts/test.sh and scripts/fuzz.sh; $root is the source tree).
# The suppression files' paths are quoted: the sanitizers split their options at
# blanks, commas and colons, which a checkout's path may hold.
supp="$root/scripts/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:suppressions=\"$supp/asan.supp\""
export LSAN_OPTIONS="suppressions=\"$supp/lsan.supp\":print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=\"$supp/tsan.supp\""

# Let a fresh clone in another folder reuse the compiler cache of an earlier build.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
