#!/usr/bin/env bash
# The README's run command on a fresh machine. Makes a minimal Debian 12 root
# (mmdebstrap, variant minbase, with git), puts a clone of the commit under test in
# root's home (/root/main, mode 700 as Debian makes it) and there runs
# scripts/run-tarnveil.sh as written: the project's own script installs the run
# packages, configures and builds the programs, starts the device host with its
# simulated R41 and Tarnveil. The check passes when a window of Tarnveil is up on a
# virtual X server of this machine's (the root reaches it by its abstract socket, as
# a program on a desktop reaches its display); it then ends both. Then, in the same
# root, the bench packages are installed and the benchmarks' configure step runs.
#
#   .ci/fresh-root-check.sh [LOG]       (root, or through sudo; LOG defaults to
#                                        build/fresh-root/check.log)
#
# The root lives in a temporary folder outside the source tree and is removed
# afterwards (mmdebstrap's null format). Package files this machine already holds
# in apt's cache are handed to the root's apt, which checks them against the
# mirror's index as it checks a download; everything else comes from the mirror.
# A mirror that cannot be reached fails the check. R41_FRESH_ROOT_MINUTES (default
# 40) bounds the whole check.
set -euo pipefail
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
src=$(cd "$(dirname "$self")/.." && pwd)
mirror=http://deb.debian.org/debian

fail() { echo "fresh-root check: $*" >&2; exit 1; }

# Each line with the seconds since the check began (R41_CHECK_STARTED).
stamped() {
  local line
  while IFS= read -r line; do
    printf '[%4d s] %s\n' "$(( $(date +%s) - R41_CHECK_STARTED ))" "$line"
  done
}

# --in-root ROOT COMMAND...: runs COMMAND in the root as its user root would, on the
# display R41_CHECK_DISPLAY.
in_root() {
  local root=$1; shift
  exec chroot "$root" env -i HOME=/root USER=root LOGNAME=root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    XDG_RUNTIME_DIR=/run/user/0 DISPLAY=":$R41_CHECK_DISPLAY" "$@"
}

# The titles of Tarnveil's windows that are mapped on the display.
tarnveil_windows() {
  local id
  for id in $(xwininfo -display ":$R41_CHECK_DISPLAY" -root -children 2>/dev/null |
              awk '/\("tarnveil" "tarnveil"\)/ {print $1}'); do
    xwininfo -display ":$R41_CHECK_DISPLAY" -id "$id" 2>/dev/null |
      awk '/^xwininfo: Window id:/ {sub(/^xwininfo: Window id: [^ ]+ /, ""); title=$0}
           /Map State: IsViewable/ {print title}'
  done | paste -sd ' ' -
}

# --inside ROOT: mmdebstrap's customize hook, on this machine, with the root's path.
inside() {
  local root=$1 log=$R41_CHECK_LOG run shown="" status
  mkdir -p -m 0700 "$root/run/user/0"
  chmod 0700 "$root/root"

  echo "== scripts/run-tarnveil.sh in the fresh root" | stamped >>"$log"
  setsid "$self" --in-root "$root" bash -c 'cd /root/main && exec scripts/run-tarnveil.sh' \
    > >(stamped >>"$log") 2>&1 </dev/null &
  run=$!
  while [ -z "$shown" ]; do
    if ! kill -0 "$run" 2>/dev/null; then
      wait "$run" && status=0 || status=$?
      fail "scripts/run-tarnveil.sh ended with $status before Tarnveil showed a window (log: $log)"
    fi
    sleep 2
    shown=$(tarnveil_windows)
  done
  echo "Tarnveil's window is up: $shown" | stamped >>"$log"
  kill -TERM -- "-$run" 2>/dev/null || true
  wait "$run" 2>/dev/null || true

  echo "== the bench packages and the benchmarks' configure step in the same root" | stamped >>"$log"
  "$self" --in-root "$root" bash -c 'cd /root/main && scripts/install-packages.sh bench &&
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DR41_BENCHMARKS=ON' \
    > >(stamped >>"$log") 2>&1 </dev/null || fail "the benchmarks' configure step failed in the fresh root (log: $log)"
  echo "the benchmarks' configure step passed" | stamped >>"$log"
}

case "${1:-}" in
  --in-root) shift; in_root "$@" ;;
  --inside) shift; inside "$@"; exit 0 ;;
esac

log=${1:-$src/build/fresh-root/check.log}
mkdir -p "$(dirname "$log")"
log=$(cd "$(dirname "$log")" && pwd)/$(basename "$log")
: >"$log"
minutes=${R41_FRESH_ROOT_MINUTES:-40}
[ "$(id -u)" -eq 0 ] || exec sudo --preserve-env=R41_FRESH_ROOT_MINUTES "$self" "$log"
for tool in mmdebstrap Xvfb xwininfo git; do
  command -v "$tool" >/dev/null || fail "$tool is missing: scripts/install-packages.sh ci installs it"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/r41-fresh-root.XXXXXX")
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export R41_CHECK_STARTED R41_CHECK_LOG=$log R41_CHECK_DISPLAY
R41_CHECK_STARTED=$(date +%s)

# The mirror first: when it cannot be reached, say so instead of a failed bootstrap.
apt_options=()
mapfile -t apt_options < <(apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|(http|https|ftp)::Proxy) ')
if ! timeout 120 /usr/lib/apt/apt-helper download-file "$mirror/dists/bookworm/Release" "$work/Release" \
       >"$work/mirror.log" 2>&1; then
  fail "the package mirror $mirror cannot be reached, so no fresh root can be made: $(tail -n 2 "$work/mirror.log" | tr '\n' ' ')"
fi

# The commit under test, as a clone of its own.
commit=$(git -C "$src" rev-parse HEAD)
git clone -q --no-local "$src" "$work/main"
git -C "$work/main" -c advice.detachedHead=false checkout -q --detach "$commit"
echo "fresh-root check of $commit, log in $log" | tee -a "$log"

# A display for Tarnveil.
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 >>"$log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
R41_CHECK_DISPLAY=$(cat "$work/display")
[ -n "$R41_CHECK_DISPLAY" ] || fail "Xvfb did not start"

aptopts=()
for option in "${apt_options[@]}"; do aptopts+=(--aptopt="$option"); done
set +e
timeout --kill-after=60 "${minutes}m" mmdebstrap --variant=minbase --include=git,ca-certificates \
  --dpkgopt=force-unsafe-io "${aptopts[@]}" \
  --setup-hook='mkdir -p "$1/var/cache/apt/archives" && { cp -l /var/cache/apt/archives/*.deb "$1/var/cache/apt/archives/" 2>/dev/null || true; }' \
  --customize-hook="copy-in $work/main /root" \
  --customize-hook="\"$self\" --inside \"\$1\"" \
  bookworm /dev/null 2>&1 </dev/null | stamped >"$work/mmdebstrap.log"
status=${PIPESTATUS[0]}
set -e
cat "$work/mmdebstrap.log" >>"$log"
elapsed=$(( $(date +%s) - R41_CHECK_STARTED ))
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  fail "not done within $minutes minutes (log: $log)"
elif [ "$status" -ne 0 ]; then
  grep -E '(fresh-root check|E):' "$work/mmdebstrap.log" >&2 || tail -n 30 "$log" >&2
  fail "failed after $elapsed s (log: $log)"
fi
# The stages, each with the time it began.
grep -E "^\[ *[0-9]+ s\] (I: (installing|running --customize)|== |Tarnveil's window|the benchmarks')" "$log" | sort || true
echo "fresh-root check passed in $elapsed s"
