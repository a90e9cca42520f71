#!/usr/bin/env bash
# Lists the tests that ctest runs skipped, each with the reason it gave:
#
#   scripts/skipped-tests.sh RESULTS.xml...
#
# Each file is the JUnit report of one ctest run (ctest --output-junit, with the
# whole output of tests that passed: --test-output-size-passed), named for the run
# (build/asan.xml, ...). One line per skipped test, "<run>: <test>: <reason>",
# where the reason is what a GoogleTest skip says: the line the tests' shared main
# prints for each ("[ SKIP REASON ] <message>"), else the lines after "Skipped", up to
# its trace or "[  SKIPPED ]"; each message once; else the last line the test wrote
# (a script's skip, exit code 77); and one line per row of a table that a test that
# ran skipped (testing/SkippedRow.h: "[ ROW SKIPPED ] <row>: <reason>"), "<run>:
# <test>: <row>: <reason>", each once, whether the test passed or failed. With none
# skipped it says so.
# scripts/test.sh ends with this list.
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
      reason = said != "" ? said : sawskip ? gtest : last
      if (reason == "") reason = "(the test gave no reason)"
      print unescape(name) ": " unescape(reason)
    }
    # One message of a GoogleTest skip ends where the next begins, at its trace
    # ("Google Test trace:", where the test named the row it was in) or at the
    # end of the test; the reason is the messages of the test, each once.
    function endmessage() {
      if (inskip && message != "" && !(message in messages)) {
        messages[message] = 1
        gtest = gtest (gtest == "" ? "" : "; ") message
      }
      inskip = 0; message = ""
    }
    /<testcase / {
      skipped = $0 ~ /status="notrun"/
      name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
      output = 0; gtest = ""; last = ""; inskip = 0; sawskip = 0; message = ""; said = ""
      delete messages; delete rows; delete reasons
      next
    }
    /<system-out>/ { output = 1; sub(/.*<system-out>/, "") }
    output {
      done = sub(/<\/system-out>.*/, "")
      if ($0 ~ /^\[ ROW SKIPPED \] /) {
        row = $0; sub(/^\[ ROW SKIPPED \] /, "", row)
        if (!(row in rows)) { rows[row] = 1; print unescape(name) ": " unescape(row) }
      }
      else if ($0 ~ /^\[ SKIP REASON \] /) {
        endmessage()
        reason = $0; sub(/^\[ SKIP REASON \] /, "", reason)
        if (!(reason in reasons)) { reasons[reason] = 1; said = said (said == "" ? "" : "; ") reason }
      }
      else if ($0 ~ /^\[  SKIPPED \]/ || $0 == "Google Test trace:") endmessage()
      else if ($0 ~ /: Skipped$/) { endmessage(); inskip = 1; sawskip = 1 }
      else if (inskip && $0 != "") message = message (message == "" ? "" : " ") $0
      if ($0 != "") last = $0
      if (done) { output = 0; endmessage(); if (skipped) finish(); skipped = 0 }
    }
  ' "$report")
done
[ "$found" -eq 1 ] || echo "no test was skipped"
