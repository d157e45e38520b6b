# Sourced by the Wine desktop tests: a private X server on a free display,
# and the prefix's Wine drawing on it with its X11 driver. Sets DISPLAY and
# xvfb_pid (the caller's cleanup ends it); settled_shot takes a screenshot,
# x_walk runs an X tool that walks the window tree.
start_private_display() {  # start_private_display WORK-DIR PREFIX
  local work=$1 prefix=$2
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$work/display")"
  "$here/run.sh" "$prefix" C.UTF-8 reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1
  # The desktop process that reg started still holds the null driver; the
  # importer must start a new one, which reads the X11 driver.
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
}
# The screen as a person would see it once drawn: Wine paints into a surface
# of its own and hands it to the X server later, so a grab made right after
# an event can hold half a repaint. Grabs until two in a row are the same
# (a countdown or a clock settles between its ticks), at most 5 s.
settled_shot() {  # settled_shot PNG-FILE
  local previous='' current
  for _ in $(seq 50); do
    import -window root "ppm:$work/shot.ppm"
    current=$(md5sum < "$work/shot.ppm")
    [ "$current" = "$previous" ] && break
    previous=$current
    sleep 0.1
  done
  convert "ppm:$work/shot.ppm" "$1"
  echo "   screenshot $1"
}
# A window that goes during an X tool's walk of the tree ends the walk with
# an "X Error" on stderr: xdotool then finds nothing, xwininfo fails. Walk again.
x_walk() {
  local walk out
  for walk in $(seq 20); do
    out=$("$@" 2>"$work/x_walk.err") || true
    grep -q "X Error" "$work/x_walk.err" || break
  done
  printf '%s\n' "$out"
}
