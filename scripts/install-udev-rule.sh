#!/usr/bin/env bash
# Gives the user at the computer access to the USB instruments of one identity, so
# that the device host (r41-devhost --usb VID:PID) may open them without root:
#
#   sudo scripts/install-udev-rule.sh 2e41:0041
#   su -c 'scripts/install-udev-rule.sh 2e41:0041'     (where sudo is not installed)
#
# Writes the udev rule 70-r41-VID-PID.rules (into /etc/udev/rules.d, or the folder
# given with --rules-dir), then has udev read its rules again, apply them to the
# instruments plugged in now and settle (when the rules folder is udev's). The rule
# opens the device nodes to the logged-in user (the "uaccess" tag) and to the
# plugdev group. Without udevadm, the instruments plugged in now take the rule when
# they are plugged in again. R41_UDEV_RULES_DIR names udev's folder in its place
# (for the tests).
set -euo pipefail

usage() {
  echo "usage: $0 [--rules-dir DIR] VID:PID   (hexadecimal, as lsusb shows them: 2e41:0041)" >&2
  exit 2
}

udev_rules_dir=${R41_UDEV_RULES_DIR:-/etc/udev/rules.d}
rules_dir=$udev_rules_dir
id=""
while [ $# -gt 0 ]; do
  case $1 in
    --rules-dir) [ $# -ge 2 ] || usage; rules_dir=$2; shift 2 ;;
    -h|--help) usage ;;
    *) [ -z "$id" ] || usage; id=$1; shift ;;
  esac
done
[ -n "$id" ] || usage

# Only hexadecimal digits reach the rule.
if ! [[ $id =~ ^([0-9a-fA-F]{1,4}):([0-9a-fA-F]{1,4})$ ]]; then
  echo "$0: '$id' is not VID:PID in hexadecimal (2e41:0041)" >&2
  exit 2
fi
vendor=$(printf '%04x' "0x${BASH_REMATCH[1]}")
product=$(printf '%04x' "0x${BASH_REMATCH[2]}")

rule="$rules_dir/70-r41-$vendor-$product.rules"
# The command that runs this one as root: with sudo, or with su where sudo is not
# installed (a minimal Debian has no sudo).
as_root() {
  if command -v sudo >/dev/null 2>&1; then
    echo "sudo $0 $id"
  else
    echo "su -c '${0//\'/\'\\\'\'} $id' (sudo is not installed)"
  fi
}

if ! mkdir -p "$rules_dir" 2>/dev/null || [ ! -w "$rules_dir" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "$0: this user may not write into $rules_dir: run it as root, with $(as_root)" >&2
  else
    echo "$0: cannot write into $rules_dir" >&2
  fi
  exit 1
fi
temporary=$(mktemp "$rules_dir/.70-r41-$vendor-$product.XXXXXX")
trap 'rm -f "$temporary"' EXIT
cat >"$temporary" <<RULE
# R41 instruments $vendor:$product: the logged-in user and the plugdev group may open them.
SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="$vendor", ATTR{idProduct}=="$product", MODE="0660", GROUP="plugdev", TAG+="uaccess"
RULE
chmod 0644 "$temporary"
mv -f "$temporary" "$rule"
trap - EXIT
echo "wrote $rule"

[ "$rules_dir" = "$udev_rules_dir" ] || exit 0
if ! command -v udevadm >/dev/null 2>&1; then
  echo "udevadm is not there to apply it now: plug the instrument in again"
  exit 0
fi
udevadm control --reload-rules
udevadm trigger --subsystem-match=usb --attr-match=idVendor="$vendor" --attr-match=idProduct="$product"
if udevadm settle --timeout=30; then
  echo "udev applied it to the instruments plugged in now"
else
  echo "udev has not finished applying it: if the instrument still cannot be opened, plug it in again"
fi
