# End-to-end harness: a private X server, a private HOME, the real binary,
# and helpers to find its windows and press keys in them as a user would.
# Source it from a test script; $MORCELIX names the binary.
set -eu

: "${MORCELIX:?MORCELIX must name the morcelix binary}"

E2E_TMP=$(mktemp -d /tmp/morcelix-e2e-XXXXXX)
export HOME="$E2E_TMP/home"
mkdir -p "$HOME"
APP_PID=""
XVFB_PID=""

e2e_cleanup() {
  # The program itself, not only the shell that waits for it, so that its
  # exit does not race the removal of its HOME.
  if [ -f "$E2E_TMP/app.pid" ] && [ ! -f "$E2E_TMP/status" ]; then
    kill "$(cat "$E2E_TMP/app.pid")" 2>/dev/null || true
    sleep 0.2
  fi
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A private server per test script, so scripts can run in parallel.
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$E2E_TMP/display" >/dev/null 2>&1 &
XVFB_PID=$!
while [ ! -s "$E2E_TMP/display" ]; do sleep 0.05; done
export DISPLAY=":$(cat "$E2E_TMP/display")"

# Starts the program with the given arguments in the background; its exit
# status lands in a file, since command substitutions run in subshells that
# cannot wait for it.
start_app() {
  rm -f "$E2E_TMP/status"
  (
    "$MORCELIX" "$@" >"$E2E_TMP/app.out" 2>&1 &
    echo $! >"$E2E_TMP/app.pid"
    status=0
    wait $! || status=$?
    echo "$status" >"$E2E_TMP/status.new"
    mv "$E2E_TMP/status.new" "$E2E_TMP/status"
  ) &
  APP_PID=$!
}

# Waits (up to 10 s) for a visible window whose title matches the regex;
# prints its id.
wait_window() {
  local i id
  for i in $(seq 1 200); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.05
  done
  fail "no window named '$1'"
}

# Waits until no visible window matches the regex.
wait_no_window() {
  local i
  for i in $(seq 1 200); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.05
  done
  fail "window '$1' is still shown"
}

# The message boxes have an empty title: the visible top-level window of
# the program whose name is empty. Prints its id.
wait_box() {
  local i id name
  for i in $(seq 1 200); do
    for id in $(xdotool search --onlyvisible --class morcelix 2>/dev/null || true); do
      name=$(xdotool getwindowname "$id" 2>/dev/null || echo "?")
      if [ -z "$name" ]; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.05
  done
  fail "no message box"
}

# Answers the box that is shown now with a key (Return = the default
# button: "Oui" or "OK"; Escape = "Non").
answer_box() {
  local id
  id=$(wait_box)
  key_to "$id" "$1"
}

# Sends keys to a window: key_to ID KEY... A key that closes the window
# destroys it before its release is sent, so xdotool's complaint about the
# release is ignored: callers check the effect instead.
key_to() {
  local id=$1
  shift
  xdotool key --window "$id" "$@" >/dev/null 2>&1 || true
}

# Asks a window to close, as its title-bar close button does.
close_window() {
  "${WM_DELETE:?WM_DELETE must name the wm_delete tool}" "$1"
}

# x y of a window's top-left corner on the screen.
window_position() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}'
}

# Waits for the program to end; prints its exit status.
wait_exit() {
  local i
  for i in $(seq 1 200); do
    if [ -f "$E2E_TMP/status" ]; then
      cat "$E2E_TMP/status"
      return 0
    fi
    sleep 0.05
  done
  fail "the program did not end"
}

# True while the program runs.
app_running() {
  [ ! -f "$E2E_TMP/status" ]
}

# The remembered paths as the program stored them.
prefs_file() {
  echo "$HOME/.fltk/Talvenor/Morcelix.prefs"
}
