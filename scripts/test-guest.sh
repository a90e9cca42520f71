#!/usr/bin/env bash
# Runs the USB tests on a real Linux kernel in a QEMU guest (label 'guest', see
# sim/guest/README.md) by hand: installs what the tests need, builds the guest's
# programs in build/asan and runs those tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-packages.sh" test
. "$root/scripts/sanitizer-env.sh"
jobs=${R41_JOBS:-$(nproc)}
cmake -S "$root" -B "$root/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DR41_SANITIZE=address -DR41_FUZZ=ON >/dev/null
cmake --build "$root/build/asan" -j "$jobs" --target guest_usb_tests guest_usb_cases
ctest --test-dir "$root/build/asan" -L guest -j "$jobs" --output-on-failure --no-tests=error
