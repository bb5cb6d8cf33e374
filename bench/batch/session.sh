# Sourced by the batch benches, after they set $windows (the Windows build) and $runs:
# one X server and one Wine server for the whole run, so neither starts with every run,
# and best, the seconds (best of $runs) that a command takes.
display=
for n in $(seq 140 180); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { display=:$n; break; }
done
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display WINEPREFIX=$windows/wineprefix WINEDEBUG=-all WINEARCH=win32 LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
# Ending the servers is no part of a bench's result: one already gone does not fail it.
trap '{ wineserver -k; kill $xvfb; } 2>/dev/null || true' EXIT
sleep 1
# A server of the prefix that is still running (one ending, or another run's) serves as well.
wineserver -p || true

best() {
  local fastest=
  for _ in $(seq "$runs"); do
    local start end took
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    took=$(echo "$end - $start" | bc -l)
    if [ -z "$fastest" ] || [ "$(echo "$took < $fastest" | bc -l)" = 1 ]; then fastest=$took; fi
  done
  echo "$fastest"
}
