# Sourced by the commands that run the tests ($root is the source tree).
# A test killed while it had the kernel's protections for shared folders off
# leaves their values saved; whoever takes their lock next puts them back. Each
# ctest run that ran such a test does so last, and so do the commands as they
# end, however they end (platform/testing/include/testing/KernelProtections.h).
put_back_kernel_protections() {
  local tree
  for tree in asan tsan; do
    if [ -x "$root/build/$tree/bin/r41-kernel-protections-put-back" ]; then
      "$root/build/$tree/bin/r41-kernel-protections-put-back" || true
      return 0
    fi
  done
}
