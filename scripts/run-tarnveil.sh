#!/usr/bin/env bash
# Installs what the build needs (scripts/install-packages.sh run), builds the programs
# and starts Tarnveil on a simulated R41.
#
# When no device host answers, one is started with a simulated instrument (a piezo
# resonator as the device under test) and stopped again when Tarnveil exits. One
# that answers is used as it is, with the instruments it was started with, and
# goes on running after Tarnveil exits: the script says so.
# Arguments are passed to Tarnveil (a plot file, a script file or -rerun).
# R41_DEVHOST_OPTIONS replaces the simulated instrument's options
# ("--simulate 1 --via-usbfs" puts it behind an emulated usbfs node, reached through
# libusb). R41_USB=VID:PID (for example 2e41:0041) serves the real instruments of
# that identity plugged into the computer instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
"$root/scripts/install-packages.sh" run

# Of the configure step's report only what it leaves out of the build is shown
# (the tests, without the test packages); its errors are shown whole.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo |
  sed -n 's/^-- \(Left out of the build: .*\)$/\1/p'
cmake --build "$build" --target tarnveil pellion r41-devhost r41-devctl sarnic quillon ferrow

bin="$build/bin"
host_pid=""
if "$bin/r41-devctl" host-list >/dev/null 2>&1; then
  echo "A device host is running already: Tarnveil uses it, with the instruments it was started with" \
    "($bin/r41-devctl host-list lists them), and it goes on running after Tarnveil exits."
  if [ -n "${R41_USB:-}${R41_DEVHOST_OPTIONS:-}" ]; then
    echo "R41_USB and R41_DEVHOST_OPTIONS take effect only when no device host is running: stop it first."
  fi
else
  if [ -n "${R41_USB:-}" ]; then
    options=(--usb "$R41_USB")
  else
    read -r -a options <<<"${R41_DEVHOST_OPTIONS:---simulate 1 --dut piezo}"
  fi
  "$bin/r41-devhost" "${options[@]}" &
  host_pid=$!
  trap 'kill "$host_pid" 2>/dev/null; wait "$host_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    "$bin/r41-devctl" host-list >/dev/null 2>&1 && break
    kill -0 "$host_pid" 2>/dev/null || { echo "the device host did not start" >&2; exit 1; }
    sleep 0.1
  done
fi

"$bin/tarnveil" "$@"
