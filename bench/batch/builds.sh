# Sourced by the batch benches after they set $root, $host (the host build) and $windows
# (the Windows build): make_builds makes what the bench runs, when missing or out of date.
#   make_builds "HOST TARGETS" "WINDOWS TARGETS" [WINDOWS CMAKE ARGUMENT...]
# Debian's packages first, then each build's console runner and the targets named, then the
# Wine prefix.
make_builds() {
  local host_targets=$1 windows_targets=$2
  shift 2
  "$root/tools/deps"
  cmake -S "$root" -B "$host" -G "Unix Makefiles" >/dev/null
  # shellcheck disable=SC2086  # the target lists are words
  cmake --build "$host" -j"$(nproc)" --target pictrim-batch $host_targets >/dev/null
  cmake -S "$root" -B "$windows" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$root/tools/mingw-i686.cmake" "$@" >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$windows" -j"$(nproc)" --target pictrim-batch $windows_targets >/dev/null
  "$root/tools/wine-prefix" "$windows/wineprefix"
}
