#!/usr/bin/env bash
# Installs the Debian packages the suite needs:
#   scripts/install-packages.sh run    to build and run the programs, and nothing of
#                                      the tests (umockdev is there for the device
#                                      host's --via-usbfs, which a user may run)
#   scripts/install-packages.sh test   to build and run every test (also GoogleTest,
#                                      clang and the
#                                      sanitizer and fuzzer runtimes, Google Benchmark,
#                                      the PDF and metafile readers the tests use, the
#                                      X server for the tests that need a real window,
#                                      Qt's GTK platform theme through which the desktop
#                                      runs set the desktop's font, the de_DE.UTF-8
#                                      locale, and for the USB tests on a real kernel
#                                      QEMU, libusbredirparser, busybox and udev, without
#                                      their recommendations)
#   scripts/install-packages.sh bench  to build and run the benchmarks (the run packages,
#                                      Google Benchmark and Python for the table)
#   scripts/install-packages.sh ci     what .ci/run needs: the test packages, and for
#                                      the fresh-root check mmdebstrap, with which it
#                                      makes a fresh Debian root to try the README's
#                                      run command in, git, and the X tools (x11-utils,
#                                      xdotool) that see and answer Tarnveil's windows
# Packages already installed are left alone; when something is missing it runs
# apt-get update and apt-get install, as root or through sudo. When neither is
# possible it prints the command to run and fails. --update always runs apt-get update.
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6network6 libgl-dev
  zlib1g-dev libusb-1.0-0-dev libumockdev-dev umockdev
  fontconfig fonts-dejavu-core
)
bench_packages=(
  "${run_packages[@]}"
  libbenchmark-dev python3
)
test_packages=(
  "${run_packages[@]}"
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev lld libbenchmark-dev
  locales poppler-utils libwmf-bin
  xvfb xauth qt6-gtk-platformtheme
)
# The guest test bed (sim/guest): QEMU without its display and firmware extras.
guest_packages=(
  qemu-system-x86 libusbredirparser-dev busybox-static udev
)
# CI's fresh-machine check (.ci/fresh-root-check.sh): the root's maker, the clone,
# and the tools that see Tarnveil's windows and answer its first start.
ci_packages=(
  mmdebstrap git x11-utils xdotool
)

update=false
purpose=""
for argument in "$@"; do
  case $argument in
    --update) update=true ;;
    run|test|bench|ci) purpose=$argument ;;
    *) echo "usage: $0 [--update] run|test|bench|ci" >&2; exit 2 ;;
  esac
done
[ -n "$purpose" ] || { echo "usage: $0 [--update] run|test|bench|ci" >&2; exit 2; }

lean=()
case $purpose in
  test) packages=("${test_packages[@]}"); lean=("${guest_packages[@]}") ;;
  ci) packages=("${test_packages[@]}"); lean=("${guest_packages[@]}" "${ci_packages[@]}") ;;
  bench) packages=("${bench_packages[@]}") ;;
  *) packages=("${run_packages[@]}") ;;
esac

not_installed() {
  local package status
  for package in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || echo "$package"
  done
}
mapfile -t missing < <(not_installed "${packages[@]}")
mapfile -t missing_lean < <(not_installed "${lean[@]}")
missing_all=("${missing[@]}" "${missing_lean[@]}")

needs_locale=false
if [[ $purpose == @(test|ci) ]] && ! locale -a 2>/dev/null | grep -ix 'de_DE.utf8' >/dev/null; then
  needs_locale=true
fi

if [ ${#missing_all[@]} -eq 0 ] && ! $update && ! $needs_locale; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "These Debian packages are needed and this user cannot install them:" >&2
  echo "  ${missing_all[*]}" >&2
  echo "Run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing_all[*]}" >&2
  $needs_locale && echo "  and generate the de_DE.UTF-8 locale (locale-gen after enabling it in /etc/locale.gen)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [ ${#missing_all[@]} -gt 0 ] || $update; then
  echo "installing: ${missing_all[*]:-nothing missing, updating the package lists}" >&2
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if [ ${#missing_lean[@]} -gt 0 ]; then
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing_lean[@]}" >/dev/null
fi

# The conversion tests run a second time under a comma-decimal locale.
if $needs_locale; then
  "${as_root[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen ||
    echo 'de_DE.UTF-8 UTF-8' | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
  "${as_root[@]}" locale-gen >/dev/null
fi
