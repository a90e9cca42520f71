#!/usr/bin/env bash
# The device host needs no test bed to run: neither r41-devhost nor any library it
# loads names umockdev, GLib (glib, gobject, gio) or pcap. With those libraries
# hidden from it, as on a computer without umockdev, it prints its help and serves
# --usb; --via-usbfs, which needs them, says so and exits with 1 instead of failing
# to load.
#
#   needs-no-test-bed-test.sh BIN_FOLDER
#
# Hiding the libraries takes a private mount namespace of the test's own (as root,
# or through a user namespace), so that nothing it mounts reaches the rest of the
# system; where none can be had, that half is skipped (77), with the reason: inside
# a chroot a mount namespace can be had, but not a private one, since / is not a
# mount point there.
set -euo pipefail
# ldconfig lives in the system folders, which an ordinary user's path leaves out.
PATH=$PATH:/usr/sbin:/sbin
bin=$1
host="$bin/r41-devhost"
ctl="$bin/r41-devctl"
test_bed='umockdev|glib-2\.0|gobject-2\.0|gio-2\.0|pcap'
fail() { echo "FAILED: $*" >&2; exit 1; }

needed=$(readelf -d "$host" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "readelf found no needed libraries in $host"
if grep -E "$test_bed" <<<"$needed"; then fail "r41-devhost needs the libraries above"; fi
if ldd "$host" | grep -E "$test_bed"; then fail "the libraries r41-devhost loads need the libraries above"; fi
echo "r41-devhost needs: $(tr '\n' ' ' <<<"$needed")"

if [ -z "${R41_HIDDEN:-}" ]; then
  if [ "$(id -u)" -eq 0 ]; then namespace=(unshare --mount); else namespace=(unshare --user --map-root-user --mount); fi
  if ! refused=$("${namespace[@]}" --propagation private true 2>&1); then
    if "${namespace[@]}" --propagation unchanged true 2>/dev/null && ! mountpoint -q /; then
      why="a mount namespace can be had here, but not a private one: / is not a mount point (as inside a chroot)"
    else
      why="no mount namespace can be had here (${refused:-unshare gave no reason})"
    fi
    echo "$why: the run with the libraries hidden is skipped" >&2
    exit 77
  fi
  exec env R41_HIDDEN=1 "${namespace[@]}" --propagation private bash "$0" "$bin"
fi

# In a mount namespace of our own: every copy of the libraries reads as empty.
for library in $(ldconfig -p | awk '{print $NF}' | grep -E "/lib($test_bed)[^/]*\.so" | sort -u); do
  mount --bind /dev/null "$library"
done
ldconfig -p | grep libumockdev >/dev/null || fail "the test looked for umockdev where ldconfig does not know it"

folder=$(mktemp -d)
host_pid=""
cleanup() { [ -z "$host_pid" ] || kill "$host_pid" 2>/dev/null || true; rm -rf "$folder"; }
trap cleanup EXIT

"$host" --help >"$folder/help.txt" || fail "r41-devhost --help failed with the test bed's libraries hidden"
grep -q -- '--usb VID:PID' "$folder/help.txt" || fail "the help does not list --usb"

mkdir -m 0700 "$folder/run"
"$host" --usb 2e41:0041 --socket "$folder/run/devhost.sock" 2>"$folder/usb.log" &
host_pid=$!
for _ in $(seq 100); do
  "$ctl" --socket "$folder/run/devhost.sock" host-list >/dev/null 2>&1 && break
  kill -0 "$host_pid" 2>/dev/null || fail "r41-devhost --usb ended: $(cat "$folder/usb.log")"
  sleep 0.1
done
"$ctl" --socket "$folder/run/devhost.sock" host-list >/dev/null || fail "r41-devhost --usb does not answer"
kill -TERM "$host_pid"
status=0
wait "$host_pid" || status=$?
host_pid=""
[ "$status" -eq 0 ] || fail "r41-devhost --usb ended with $status: $(cat "$folder/usb.log")"

status=0
"$host" --simulate 1 --via-usbfs --socket "$folder/run/emulated.sock" 2>"$folder/via.log" || status=$?
[ "$status" -eq 1 ] || fail "--via-usbfs without umockdev ended with $status, not 1: $(cat "$folder/via.log")"
grep -q "which need umockdev (Debian package umockdev): " "$folder/via.log" ||
  fail "--via-usbfs does not say it needs umockdev: $(cat "$folder/via.log")"
echo "with umockdev, GLib and pcap hidden: --help, --usb served, --via-usbfs refused with the reason"
