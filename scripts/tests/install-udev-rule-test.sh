#!/usr/bin/env bash
# scripts/install-udev-rule.sh into a folder of the test's own: the rule it writes for
# an identity, written again in place, and what is not an identity refused with
# nothing written.
set -euo pipefail
script="$(cd "$(dirname "$0")/.." && pwd)/install-udev-rule.sh"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

"$script" --rules-dir "$folder" 2E41:41 >/dev/null
rule="$folder/70-r41-2e41-0041.rules"
[ -f "$rule" ] || fail "no rule written"
grep -qx 'SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="2e41", ATTR{idProduct}=="0041", MODE="0660", GROUP="plugdev", TAG+="uaccess"' "$rule" ||
  fail "unexpected rule: $(cat "$rule")"
"$script" --rules-dir "$folder" 2e41:0041 >/dev/null
[ "$(ls -A "$folder" | wc -l)" -eq 1 ] || fail "a second run left more than the one rule: $(ls -A "$folder")"

for bad in '2e41' '2e41:0041:1' 'g000:0041' '2e41:00041' '2e41:0041"; touch x' ''; do
  if "$script" --rules-dir "$folder/refused" "$bad" 2>/dev/null; then
    fail "'$bad' was taken"
  fi
done
[ ! -e "$folder/refused" ] || fail "a refused identity wrote something: $(ls -A "$folder/refused")"
echo "install-udev-rule.sh: rule written, rewritten in place, bad identities refused"
