#!/usr/bin/env bash
# scripts/install-udev-rule.sh into a folder of the test's own: the rule it writes for
# an identity, written again in place, and what is not an identity refused with
# nothing written; a user who may not write the rules folder told to run it as root,
# with sudo or, where sudo is not installed, su; and,
# in a folder standing for udev's, udev asked to reload, trigger and settle before
# the rule is said to apply, or, without udevadm, the user told to plug the
# instrument in again.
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

# A user who may not write the rules folder: told to run it as root, with sudo where
# sudo is installed and with su where it is not (a minimal Debian has no sudo), and
# no raw error. The script runs with only the tools it needs on its path, and a
# stand-in for sudo beside them or not.
readable=$(mktemp -d)
trap 'rm -rf "$folder" "$readable"' EXIT
chmod 0755 "$readable"
mkdir -m 0755 "$readable/tools" "$readable/sudo"
for tool in bash mkdir mktemp rm cat chmod mv id; do ln -s "$(command -v "$tool")" "$readable/tools/$tool"; done
printf '#!%s\nexit 1\n' "$(command -v bash)" >"$readable/sudo/sudo"
chmod 0755 "$readable/sudo/sudo"
if [ "$(id -u)" -eq 0 ]; then
  # nobody, in a folder only root may enter. It runs a copy of the script in a
  # folder it may read: the checkout may be where only its owner may enter (root's
  # home is mode 0700).
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  denied="$folder/denied/rules.d"
  cp "$script" "$readable/install-udev-rule.sh"
  chmod 0644 "$readable/install-udev-rule.sh"
  as_user_script="$readable/install-udev-rule.sh"
else
  as_user=()
  mkdir -m 0555 "$folder/locked"
  denied="$folder/locked/rules.d"
  as_user_script=$script
fi
for path in "$readable/tools:$readable/sudo" "$readable/tools"; do
  case $path in
    *sudo) advice="run it as root, with sudo $as_user_script 2e41:0041" ;;
    *) advice="run it as root, with su -c '$as_user_script 2e41:0041' (sudo is not installed)" ;;
  esac
  status=0
  "${as_user[@]}" env PATH="$path" bash "$as_user_script" --rules-dir "$denied" 2e41:0041 >/dev/null \
    2>"$folder/denied.txt" || status=$?
  [ "$status" -eq 1 ] || fail "a user without rights ended with $status: $(cat "$folder/denied.txt")"
  grep -qF "$advice" "$folder/denied.txt" || fail "not the advice \"$advice\": $(cat "$folder/denied.txt")"
  ! grep -Eq '^(mkdir|mktemp):' "$folder/denied.txt" || fail "a raw error: $(cat "$folder/denied.txt")"
done

# A folder standing for udev's, with only the tools the script needs on the path.
tools="$readable/tools"
udev="$folder/udev"
told=$(R41_UDEV_RULES_DIR="$udev" PATH="$tools" "$script" 2e41:0041)
[ -f "$udev/70-r41-2e41-0041.rules" ] || fail "no rule written into udev's folder"
[ "$(tail -n 1 <<<"$told")" = "udevadm is not there to apply it now: plug the instrument in again" ] ||
  fail "without udevadm: $told"

fake="$folder/fake"
mkdir "$fake"
cat >"$fake/udevadm" <<FAKE
#!$(command -v bash)
echo "udevadm \$*" >>"$folder/udevadm.log"
FAKE
chmod +x "$fake/udevadm"
told=$(R41_UDEV_RULES_DIR="$udev" PATH="$tools:$fake" "$script" 2e41:0041)
expected='udevadm control --reload-rules
udevadm trigger --subsystem-match=usb --attr-match=idVendor=2e41 --attr-match=idProduct=0041
udevadm settle --timeout=30'
[ "$(cat "$folder/udevadm.log")" = "$expected" ] || fail "udevadm was asked: $(cat "$folder/udevadm.log")"
[ "$(tail -n 1 <<<"$told")" = "udev applied it to the instruments plugged in now" ] || fail "with udevadm: $told"

echo "install-udev-rule.sh: rule written, rewritten in place, bad identities refused, sudo or su advised," \
  "udev settled before the rule is said to apply, a new plug advised without udevadm"
