# Sourced by the scripts that need a private X server: start_xvfb starts Xvfb on a free display
# (Xvfb picks the number and tells us), exports DISPLAY and sets XVFB_PID; stop_xvfb ends it.
# Arguments to start_xvfb are passed on to Xvfb.

start_xvfb() {
  local dir
  dir=$(mktemp -d)
  exec 3>"$dir/display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1080x24 "$@" 2>"$dir/xvfb.log" &
  XVFB_PID=$!
  exec 3>&-
  local _
  for _ in $(seq 1 500); do
    [ -s "$dir/display" ] && break
    sleep 0.02
  done
  if [ ! -s "$dir/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    rm -rf "$dir"
    return 1
  fi
  export DISPLAY=":$(head -n1 "$dir/display")"
  rm -rf "$dir"
}

stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
}
