#!/usr/bin/env bash
# The README's run command on a fresh machine. Makes a minimal Debian 12 root
# (mmdebstrap, variant minbase, with git) from this machine's own package sources,
# puts a clone of the commit under test in root's home (/root/main, mode 700 as
# Debian makes it) and there runs scripts/run-tarnveil.sh as written: the project's
# own script installs the run packages, configures and builds the programs (saying
# what it leaves out of the build), starts the device host with its simulated R41
# and Tarnveil, on a virtual X server of this machine's (the root reaches it by its
# abstract socket, as a program on a desktop reaches its display).
#
# The check passes when Tarnveil's main window is up with the simulated instrument
# open in it, as a user sees them: the first start's box ("Paths not set") is
# answered with Enter and the Preferences window it opens is closed with Esc, which
# keeps the folders it shows; then the main window ("Tarnveil", a normal top-level
# window: not the splash, a box or a dialog) must be mapped and r41-devctl must show
# the instrument powered up, which it is only while a program has it open. Both
# must hold within R41_CHECK_WINDOW_SECONDS (default 180) of Tarnveil's first
# window; a splash, a box, or a device host without the instrument fails the check.
# It then ends both, and runs the command once more with a device host started
# beforehand, as the README tells a user who runs one: the script must say that it
# uses that host, the main window must come with the instrument open, and the host
# must still run once Tarnveil has ended. Then in the same root the bench packages
# are installed and the benchmarks' configure step runs.
#
#   .ci/fresh-root-check.sh [LOG]       (root, or through sudo; LOG defaults to
#                                        build/fresh-root/check.log)
#
# Package sources: the files this machine's apt reads (Dir::Etc::sourcelist and
# the .list and .sources files of Dir::Etc::sourceparts), handed to mmdebstrap as
# they are; they must give Debian 12. Package files this machine already holds in
# apt's cache are handed to the root's apt, which checks them against the sources'
# index as it checks a download. Sources that cannot be reached fail the check.
# The tools it uses on this machine come from `scripts/install-packages.sh ci`.
# The root lives in a temporary folder outside the source tree and is removed
# afterwards (mmdebstrap's null format). R41_FRESH_ROOT_MINUTES (default 40) bounds
# the whole check.
set -euo pipefail
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
src=$(cd "$(dirname "$self")/.." && pwd)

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

# The files this machine's apt reads its package sources from, one a line.
machine_sources() {
  local list parts file
  eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
  [ -s "$list" ] && echo "$list"
  for file in "${parts%/}"/*.list "${parts%/}"/*.sources; do
    [ -s "$file" ] && echo "$file"
  done
  return 0
}

# The mapped top-level windows of Tarnveil on the display, one a line: the window
# id, its type (the first of _NET_WM_WINDOW_TYPE: NORMAL, DIALOG; or "none"),
# whether it is transient for another window (the splash, a box or a dialog of
# the program), and its title.
tarnveil_windows() {
  local id type transient title
  for id in $(xwininfo -display ":$R41_CHECK_DISPLAY" -root -children 2>/dev/null |
              awk '/\("tarnveil" "tarnveil"\)/ {print $1}'); do
    xwininfo -display ":$R41_CHECK_DISPLAY" -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    type=$(xprop -display ":$R41_CHECK_DISPLAY" -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null |
           sed -n 's/^_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_\([A-Z_]*\).*/\1/p')
    transient=no
    xprop -display ":$R41_CHECK_DISPLAY" -id "$id" WM_TRANSIENT_FOR 2>/dev/null | grep -q 'window id' && transient=yes
    title=$(xprop -display ":$R41_CHECK_DISPLAY" -id "$id" WM_NAME 2>/dev/null | sed -n 's/^WM_NAME([^)]*) = "\(.*\)"$/\1/p')
    printf '%s\t%s\t%s\t%s\n' "$id" "${type:-none}" "$transient" "$title"
  done
}

# The titles of the windows above, quoted, on one line.
titles() { awk -F '\t' '{printf "%s\"%s\"", (NR > 1 ? ", " : ""), $4}' <<<"$1"; }

# Tarnveil's main window among them: titled "Tarnveil", a normal window of its own.
main_window() { awk -F '\t' '$2 == "NORMAL" && $3 == "no" && $4 == "Tarnveil" {print $1; exit}' <<<"$1"; }

# A user's answer to the first start: Enter on the "Paths not set" box (its OK),
# and Esc on the Preferences window it opens, which keeps the folders it shows.
answer_first_start() {
  local windows=$1 id key
  while IFS=$'\t' read -r id _ _ title; do
    case $title in
      "Paths not set") key=Return ;;
      Preferences) key=Escape ;;
      *) continue ;;
    esac
    DISPLAY=":$R41_CHECK_DISPLAY" timeout 10 xdotool windowfocus --sync "$id" key "$key" &&
      echo "answered \"$title\" with $key, as a user would" | stamped >>"$R41_CHECK_LOG"
  done <<<"$windows"
}

# What r41-devctl in the root says of the simulated instrument: "instance=0
# power=D0" while a program has it open (D3 while none has), or why there is none.
instrument_power() {
  "$self" --in-root "$1" /root/main/build/release/bin/r41-devctl power 0 2>&1 | tr '\n' ' ' | sed 's/ $//'
}

# Waits for Tarnveil's main window with the instrument open, answering the first
# start's questions; false when they do not come in time or the run command ends.
# Either way `verdict` says what was seen, and the log has it. ROOT RUN_PID
await_main_window() {
  local root=$1 run=$2 bound=${R41_CHECK_WINDOW_SECONDS:-180} windows power deadline status=1
  deadline=$(( $(date +%s) + bound ))
  while :; do
    windows=$(tarnveil_windows)
    answer_first_start "$windows"
    power=$(instrument_power "$root")
    if [ -n "$(main_window "$windows")" ] && [ "$power" = "instance=0 power=D0" ]; then
      verdict="Tarnveil's main window is up with the simulated R41 open in it"
      status=0
      break
    elif ! kill -0 "$run" 2>/dev/null; then
      verdict="scripts/run-tarnveil.sh ended before Tarnveil's main window came with the simulated R41 open"
      break
    elif [ "$(date +%s)" -ge "$deadline" ]; then
      verdict="no main window of Tarnveil with the simulated R41 open in it ${bound} s after Tarnveil's first window"
      break
    fi
    sleep 2
  done
  verdict+=": windows up: $(titles "$windows"); r41-devctl power 0: $power"
  echo "$verdict" | stamped >>"$R41_CHECK_LOG"
  return $status
}

# Ends the run command's process group (the device host and Tarnveil with it).
end_run() {
  kill -TERM -- "-$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# The run command again, as the README has it, with a device host the user started
# beforehand and left running: the script must say that it uses that host, Tarnveil
# must come up with the instrument open, and the host must outlive Tarnveil. ROOT
reused_host() {
  local root=$1 log=$R41_CHECK_LOG host run
  echo "== scripts/run-tarnveil.sh again, with a device host already running" | stamped >>"$log"
  setsid "$self" --in-root "$root" /root/main/build/release/bin/r41-devhost --simulate 1 \
    > >(stamped >>"$log") 2>&1 </dev/null &
  host=$!
  trap 'end_run "$host"' EXIT
  for _ in $(seq 100); do
    "$self" --in-root "$root" /root/main/build/release/bin/r41-devctl host-list >/dev/null 2>&1 && break
    sleep 0.1
  done
  setsid "$self" --in-root "$root" bash -c 'cd /root/main && exec scripts/run-tarnveil.sh' \
    > >(stamped >>"$log") 2>&1 </dev/null &
  run=$!
  trap 'end_run "$run"; end_run "$host"' EXIT
  await_main_window "$root" "$run" || fail "with a device host running: $verdict (log: $log)"
  end_run "$run"
  # The first run started a host of its own; only this one can have said it.
  grep -q "A device host is running already: Tarnveil uses it" "$log" ||
    fail "scripts/run-tarnveil.sh did not say that it used the device host that was running (log: $log)"
  "$self" --in-root "$root" /root/main/build/release/bin/r41-devctl host-list >/dev/null 2>&1 ||
    fail "the device host the user started did not outlive Tarnveil (log: $log)"
  echo "the device host that was running was used, said so, and outlived Tarnveil" | stamped >>"$log"
  end_run "$host"
  trap - EXIT
}

# --inside ROOT: mmdebstrap's customize hook, on this machine, with the root's path.
inside() {
  local root=$1 log=$R41_CHECK_LOG run status windows verdict
  grep -q '^12\.' "$root/etc/debian_version" ||
    fail "this machine's package sources gave Debian $(cat "$root/etc/debian_version"), not Debian 12"
  mkdir -p -m 0700 "$root/run/user/0"
  chmod 0700 "$root/root"

  echo "== scripts/run-tarnveil.sh in the fresh root" | stamped >>"$log"
  setsid "$self" --in-root "$root" bash -c 'cd /root/main && exec scripts/run-tarnveil.sh' \
    > >(stamped >>"$log") 2>&1 </dev/null &
  run=$!
  trap 'end_run "$run"' EXIT
  windows=""
  while [ -z "$windows" ]; do
    if ! kill -0 "$run" 2>/dev/null; then
      wait "$run" && status=0 || status=$?
      fail "scripts/run-tarnveil.sh ended with $status before Tarnveil showed a window (log: $log)"
    fi
    sleep 2
    windows=$(tarnveil_windows)
  done
  echo "Tarnveil's first window is up: $(titles "$windows")" | stamped >>"$log"
  await_main_window "$root" "$run" || fail "$verdict (log: $log)"
  end_run "$run"
  trap - EXIT
  # The root has the run packages only: the build leaves the tests out, and says so.
  grep -q "Left out of the build: the tests" "$log" ||
    fail "scripts/run-tarnveil.sh did not show what it left out of the build (log: $log)"
  reused_host "$root"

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
[ "$(id -u)" -eq 0 ] ||
  exec sudo --preserve-env=R41_FRESH_ROOT_MINUTES,R41_CHECK_WINDOW_SECONDS "$self" "$log"
for tool in mmdebstrap Xvfb xwininfo xprop xdotool git; do
  command -v "$tool" >/dev/null || fail "$tool is missing: scripts/install-packages.sh ci installs it"
done
mapfile -t sources < <(machine_sources)
[ ${#sources[@]} -gt 0 ] || fail "this machine's apt configuration names no package source"

work=$(mktemp -d "${TMPDIR:-/tmp}/r41-fresh-root.XXXXXX")
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export R41_CHECK_STARTED R41_CHECK_LOG=$log R41_CHECK_DISPLAY
R41_CHECK_STARTED=$(date +%s)

apt_options=()
mapfile -t apt_options < <(apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|(http|https|ftp)::Proxy) ')

# The commit under test, as a clone of its own.
commit=$(git -C "$src" rev-parse HEAD)
git clone -q --no-local "$src" "$work/main"
git -C "$work/main" -c advice.detachedHead=false checkout -q --detach "$commit"
echo "fresh-root check of $commit, log in $log" | tee -a "$log"
echo "package sources: ${sources[*]}" >>"$log"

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
  bookworm /dev/null "${sources[@]}" 2>&1 </dev/null | stamped >"$work/mmdebstrap.log"
status=${PIPESTATUS[0]}
set -e
cat "$work/mmdebstrap.log" >>"$log"
elapsed=$(( $(date +%s) - R41_CHECK_STARTED ))
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  fail "not done within $minutes minutes (log: $log)"
elif [ "$status" -ne 0 ]; then
  grep -E '(fresh-root check|E):|W: Failed to fetch|Err:' "$work/mmdebstrap.log" >&2 || tail -n 30 "$log" >&2
  fail "failed after $elapsed s (log: $log)"
fi
# The stages, each with the time it began (the "Left out" lines end the run
# packages' install: the configure step follows them).
grep -E "^\[ *[0-9]+ s\] (I: (installing|running --customize)|== |Left out of the build|Tarnveil's (first|main) window|answered |the device host that was running|the benchmarks')" "$log" |
  sed -E 's/^\[ *([0-9]+) s\]/\1\t&/' | sort -s -n -k1,1 | cut -f2- || true
echo "fresh-root check passed in $elapsed s"
