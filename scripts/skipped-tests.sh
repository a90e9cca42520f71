#!/usr/bin/env bash
# Lists the tests that ctest runs skipped, each with the reason it gave:
#
#   scripts/skipped-tests.sh RESULTS.xml...
#
# Each file is the JUnit report of one ctest run (ctest --output-junit), named for
# the run (build/asan.xml, ...). One line per skipped test, "<run>: <test>: <reason>",
# where the reason is what a GoogleTest skip says (the lines between "Skipped" and
# "[  SKIPPED ]"), else the last line the test wrote (a script's skip, exit code 77).
# With none skipped it says so. scripts/test.sh ends with this list.
set -euo pipefail

found=0
for report in "$@"; do
  run=$(basename "$report" .xml)
  [ -f "$report" ] || { echo "$run: no report ($report)"; found=1; continue; }
  while IFS= read -r line; do
    echo "$run: $line"
    found=1
  done < <(awk '
    function unescape(text) {
      gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
      gsub(/&apos;/, "\047", text); gsub(/&amp;/, "\\&", text)
      return text
    }
    function finish(   reason) {
      reason = sawskip ? gtest : last
      if (reason == "") reason = "(the test gave no reason)"
      print unescape(name) ": " unescape(reason)
    }
    /<testcase / {
      skipped = $0 ~ /status="notrun"/
      name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
      output = 0; gtest = ""; last = ""; inskip = 0; sawskip = 0
      next
    }
    skipped && /<system-out>/ { output = 1; sub(/.*<system-out>/, "") }
    skipped && output {
      done = sub(/<\/system-out>.*/, "")
      if ($0 ~ /^\[  SKIPPED \]/) inskip = 0
      else if (inskip) gtest = gtest (gtest == "" ? "" : " ") $0
      else if ($0 ~ /: Skipped$/) { inskip = 1; sawskip = 1 }
      if ($0 != "") last = $0
      if (done) { output = 0; finish(); skipped = 0 }
    }
  ' "$report")
done
[ "$found" -eq 1 ] || echo "no test was skipped"
