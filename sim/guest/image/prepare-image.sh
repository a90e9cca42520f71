#!/usr/bin/env bash
# Makes the guest's kernel and initial RAM disk in OUTDIR:
#   OUTDIR/vmlinuz      Debian's kernel image, unpacked from its package (never installed)
#   OUTDIR/initrd.img   busybox, the guest's init and the modules of the virtual
#                       machine's devices (virtio, 9p, xHCI and the USB core)
# The package is fetched once with apt-get download into OUTDIR/cache and reused
# while it is there. Several builds may run this at once: a lock keeps them apart.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: prepare-image.sh OUTDIR}
mkdir -p "$out/cache"
exec 9>"$out/cache/.lock"
flock -w 600 9

# The modules the guest needs, each followed by the ones it depends on (read from
# the module itself), loaded in dependency order.
wanted=(virtio_pci 9pnet_virtio 9p xhci-pci)

# The current kernel package, as the package lists name it.
package() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}'; }
download() {
  local name
  name=$(package)
  [ -n "$name" ] || return 1
  (cd "$out/cache" && chmod 0777 . && apt-get download -qq "$name" 2>&1 | grep -v 'unsandboxed' >&2 || true)
  ls "$out"/cache/linux-image-*.deb >/dev/null 2>&1
}
# Fresh package lists (the dpkg lock may be held by another installer for a while).
update_lists() {
  for attempt in 1 2 3 4 5 6; do
    if apt-get update -qq >/dev/null 2>&1; then return 0; fi
    sleep 10
  done
  return 1
}

deb=$(ls "$out"/cache/linux-image-*.deb 2>/dev/null | head -n 1 || true)
if [ -z "$deb" ]; then
  download || { update_lists && download; } || {
    echo "prepare-image.sh: the Debian kernel package could not be fetched (apt-cache depends linux-image-amd64, apt-get download)" >&2
    exit 1
  }
  deb=$(ls "$out"/cache/linux-image-*.deb | head -n 1)
fi

stamp="$out/cache/$(basename "$deb").unpacked"
if [ ! -f "$stamp" ] || [ ! -f "$out/vmlinuz" ] || [ ! -f "$out/initrd.img" ] || [ "$here/init" -nt "$out/initrd.img" ]; then
  work=$(mktemp -d "$out/cache/unpack.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" --wildcards \
    './boot/vmlinuz-*' \
    './lib/modules/*/kernel/drivers/virtio/*' './lib/modules/*/kernel/net/9p/*' \
    './lib/modules/*/kernel/fs/9p/*' './lib/modules/*/kernel/fs/netfs/*' './lib/modules/*/kernel/fs/fscache/*' \
    './lib/modules/*/kernel/drivers/usb/core/*' './lib/modules/*/kernel/drivers/usb/common/*' \
    './lib/modules/*/kernel/drivers/usb/host/xhci-*'
  modules=$(echo "$work"/lib/modules/*/kernel)
  root="$work/initrd"
  mkdir -p "$root/bin" "$root/modules" "$root/proc" "$root/sys" "$root/dev" "$root/run"
  cp /bin/busybox "$root/bin/busybox"
  cp "$here/init" "$root/init"
  chmod 0755 "$root/init"

  declare -A loaded=()
  order=()
  add() {
    local name=$1 file depends dep
    [ -z "${loaded[$name]:-}" ] || return 0
    file=$(find "$modules" -name "$name.ko" | head -n 1)
    [ -n "$file" ] || { echo "prepare-image.sh: module $name not in $deb" >&2; exit 1; }
    depends=$(grep -a -o 'depends=[^[:cntrl:]]*' "$file" | head -n 1 | cut -d= -f2)
    for dep in ${depends//,/ }; do add "$dep"; done
    loaded[$name]=1
    cp "$file" "$root/modules/"
    order+=("$name.ko")
  }
  for module in "${wanted[@]}"; do add "$module"; done
  printf '%s\n' "${order[@]}" > "$root/modules/order"

  (cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) > "$out/initrd.img.new"
  cp "$work"/boot/vmlinuz-* "$out/vmlinuz.new"
  mv "$out/vmlinuz.new" "$out/vmlinuz"
  mv "$out/initrd.img.new" "$out/initrd.img"
  touch "$stamp"
fi
