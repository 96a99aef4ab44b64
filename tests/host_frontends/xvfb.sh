# Sourced by the window tests: start_xvfb starts a virtual X server of the
# test's own in the current folder and exports DISPLAY, or exits 1
# (XVFB_ARGS: more arguments for the server). Another
# server on the machine may hold the display number the new one picks, so
# it tries again until its own server answers. The server listens only on
# the abstract socket: an X server trying a display number unlinks the
# socket file of that number first, so servers that keep files take them
# from each other while tests start side by side. The caller's EXIT trap
# kills $xvfb.
start_xvfb() {
  xvfb=
  for try in 1 2 3 4 5; do
    rm -f display.txt
    Xvfb ${XVFB_ARGS:-} -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -nolisten unix 3>display.txt 2>xvfb.log &
    xvfb=$!
    for i in $(seq 50); do [ -s display.txt ] && break; sleep 0.1; done
    if [ -s display.txt ] && kill -0 $xvfb 2>/dev/null; then
      export DISPLAY=:$(cat display.txt)
      ok=
      for i in $(seq 30); do
        if command -v xdotool >/dev/null; then
          xdotool getdisplaygeometry >/dev/null 2>&1 && { ok=1; break; }
        else
          xwd -root -silent >/dev/null 2>&1 && { ok=1; break; }
        fi
        sleep 0.1
      done
      [ -n "$ok" ] && kill -0 $xvfb 2>/dev/null && return 0
    fi
    kill $xvfb 2>/dev/null
    wait $xvfb 2>/dev/null
    xvfb=
  done
  echo "Xvfb did not start"
  cat xvfb.log
  exit 1
}
