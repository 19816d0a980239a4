# End-to-end harness: a private X server, a private HOME, the real binary,
# and helpers to find its windows and press keys in them as a user would.
# Source it from a test script; $MORCELIX names the binary.
set -eu

: "${MORCELIX:?MORCELIX must name the morcelix binary}"

# How long a wait for a state of the program lasts before it fails: long
# enough for a loaded machine, since a wait that succeeds ends at once.
E2E_WAIT=${E2E_WAIT:-30}

E2E_TMP=$(mktemp -d /tmp/morcelix-e2e-XXXXXX)
export HOME="$E2E_TMP/home"
mkdir -p "$HOME"
APP_PID=""
XVFB_PID=""

e2e_cleanup() {
  # The program itself, not only the shell that waits for it, and until it
  # is gone, so that its exit does not race the removal of its HOME.
  local pid i
  if [ -f "$E2E_TMP/app.pid" ] && [ ! -f "$E2E_TMP/status" ]; then
    pid=$(cat "$E2E_TMP/app.pid")
    kill "$pid" 2>/dev/null || true
    for i in $(seq 1 200); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
  fi
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -s "$E2E_TMP/app.out" ]; then
    echo "--- what the program printed:" >&2
    grep -v 'XGetInputFocus' "$E2E_TMP/app.out" >&2 || true
  fi
  exit 1
}

# A private server per test script, so scripts can run in parallel. Without
# -noreset the server resets each time its last client leaves, and a program
# started during the reset cannot open the display.
Xvfb -displayfd 5 -noreset -screen 0 1280x1024x24 -nolisten tcp 5>"$E2E_TMP/display" >/dev/null 2>&1 &
XVFB_PID=$!
while [ ! -s "$E2E_TMP/display" ]; do
  kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb did not start"
  sleep 0.05
done
export DISPLAY=":$(cat "$E2E_TMP/display")"

# Starts the program with the given arguments in the background; its exit
# status lands in a file, since command substitutions run in subshells that
# cannot wait for it.
start_app() {
  rm -f "$E2E_TMP/status" "$E2E_TMP/app.pid"
  (
    "$MORCELIX" "$@" >"$E2E_TMP/app.out" 2>&1 &
    # Whole or not there: a reader never finds it empty.
    echo $! >"$E2E_TMP/app.pid.new"
    mv "$E2E_TMP/app.pid.new" "$E2E_TMP/app.pid"
    status=0
    wait $! || status=$?
    echo "$status" >"$E2E_TMP/status.new"
    mv "$E2E_TMP/status.new" "$E2E_TMP/status"
  ) &
  APP_PID=$!
  until [ -s "$E2E_TMP/app.pid" ]; do sleep 0.01; done
}

# True until E2E_WAIT seconds have passed since the given $SECONDS.
still_waiting() {
  [ $((SECONDS - $1)) -le "$E2E_WAIT" ]
}

# Waits for a visible window whose title matches the regex; prints its id.
wait_window() {
  local start=$SECONDS id
  while still_waiting "$start"; do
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
  local start=$SECONDS
  while still_waiting "$start"; do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.05
  done
  fail "window '$1' is still shown"
}

# The message boxes have an empty title: the visible top-level window of
# the program whose name is empty. Prints its id.
wait_box() {
  wait_next_box ""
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
  local start=$SECONDS
  while still_waiting "$start"; do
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

# --- Helpers for whole journeys ---

# Waits for a message box other than the given one (the box just answered,
# which may still be on its way out, or "" for none); prints its id. The
# toolkit makes a new window for every box it shows. Fails at once if the
# program ends meanwhile.
wait_next_box() {
  local prev=$1 start=$SECONDS id name
  while still_waiting "$start"; do
    app_running || fail "the program ended (status $(cat "$E2E_TMP/status")) where a message box was awaited"
    for id in $(xdotool search --onlyvisible --class morcelix 2>/dev/null || true); do
      [ "$id" = "$prev" ] && continue
      name=$(xdotool getwindowname "$id" 2>/dev/null || echo "?")
      if [ -z "$name" ]; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.05
  done
  fail "no message box after box '$prev'"
}

# Answers the next message box with a key (Return or Escape) and keeps its
# id in LAST_BOX, so that the box after it is not mistaken for it.
LAST_BOX=""
answer_next() {
  LAST_BOX=$(wait_next_box "$LAST_BOX")
  key_to "$LAST_BOX" "$1"
}

# Starts the program as start_app does, forgetting the boxes of an earlier
# run: a new program may be given the window ids that an old one had.
start_journey() {
  LAST_BOX=""
  start_app "$@"
}

# Waits until the given window is no longer shown.
wait_window_gone() {
  local start=$SECONDS
  while still_waiting "$start"; do
    xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' || return 0
    sleep 0.05
  done
  fail "window $1 is still shown"
}

# True when a message box is shown now.
box_shown() {
  local id
  for id in $(xdotool search --onlyvisible --class morcelix 2>/dev/null || true); do
    [ -z "$(xdotool getwindowname "$id" 2>/dev/null || echo "?")" ] && return 0
  done
  return 1
}

# A stored entry as text. The store cuts long values over lines that start
# with "+", and escapes bytes as \ooo, \n, \\ (paths given to it must hold
# no %, so that printf can undo that).
stored_entry() {
  local raw
  raw=$(awk -v key="$1:" '
    found && /^\+/ { printf "%s", substr($0, 2); next }
    { found = 0 }
    index($0, key) == 1 { printf "%s", substr($0, length(key) + 1); found = 1 }' "$(prefs_file)")
  printf "$raw"
}

expect_stored() {
  [ "$(stored_entry "$1")" = "$2" ] || fail "$1 is '$(stored_entry "$1")', not '$2'"
}

# What a folder holds, names, kinds, sizes, times, inodes and contents, to
# show that nothing in it was written, removed or replaced.
dir_snapshot() {
  (cd "$1" && find . -mindepth 1 -printf '%P %y %s %T@ %i\n' | LC_ALL=C sort &&
    find . -type f -exec md5sum {} + | LC_ALL=C sort -k 2)
}

# The pieces of a file as GNU split makes them for a division size:
# gnu_split SIZE FILE FOLDER puts FOLDER/NAME.m001, .m002, ...
gnu_split() {
  split -b "$1" -a 3 -d --numeric-suffixes=1 "$2" "$3/$(basename "$2").m"
}

# The pieces NAME.m??? in a folder, by their extensions (m001 ...), one a
# line. NAME is taken literally, whatever characters it holds.
piece_names() {
  local f
  for f in "$1/$2".m[0-9][0-9][0-9]; do
    if [ -e "$f" ]; then echo "${f##*.}"; fi
  done
}

# expect_same_pieces REF_FOLDER FOLDER NAME: FOLDER holds exactly the pieces
# of NAME that REF_FOLDER holds, byte for byte.
expect_same_pieces() {
  local ref=$1 dir=$2 name=$3 ext
  [ -n "$(piece_names "$ref" "$name")" ] || fail "no reference pieces of $name in $ref"
  [ "$(piece_names "$dir" "$name")" = "$(piece_names "$ref" "$name")" ] ||
    fail "pieces in $dir: $(piece_names "$dir" "$name" | tr '\n' ' '), not $(piece_names "$ref" "$name" | tr '\n' ' ')"
  for ext in $(piece_names "$ref" "$name"); do
    cmp -s "$ref/$name.$ext" "$dir/$name.$ext" || fail "$dir/$name.$ext differs from GNU split's"
  done
}

# Holds the program where it is, as a slow disk would: what is sent to it
# meanwhile waits in its queue until thaw_app. Should the script end while
# the program is held, it is let go first, so that it can be ended.
freeze_app() {
  trap 'kill -CONT "$(cat "$E2E_TMP/app.pid")" 2>/dev/null; e2e_cleanup' EXIT
  kill -STOP "$(cat "$E2E_TMP/app.pid")"
}

thaw_app() {
  kill -CONT "$(cat "$E2E_TMP/app.pid")"
  trap e2e_cleanup EXIT
}

# Waits for a file to appear, checking without pause (up to 20 s), for a
# moment that passes quickly.
wait_file_now() {
  local start=$SECONDS n=0
  until [ -e "$1" ]; do
    n=$((n + 1))
    if [ $((n % 10000)) = 0 ] && [ $((SECONDS - start)) -gt 20 ]; then fail "no file $1"; fi
  done
}

# A GTK chooser ignores the synthetic keys of key_to: these go through the
# X test extension to the window that has the focus, so the chooser is given
# the focus first, and the key is sent once it has it. A chooser that is
# gone meanwhile gets no key, so that none reaches another window.
chooser_key() {
  local start=$SECONDS
  xdotool mousemove --window "$1" 40 40 >/dev/null 2>&1 || true
  while still_waiting "$start"; do
    xdotool windowfocus "$1" >/dev/null 2>&1 || return 0
    if [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; then
      xdotool key "$2"
      return 0
    fi
    sleep 0.05
  done
  fail "the chooser $1 never had the focus"
}

# Presses a key in a chooser until its window (title regex) goes: a GTK
# chooser that has the focus still drops keys until it has set itself up
# (read its folder, say), and nothing outside it shows when that is done.
# Each press waits longer for the chooser to go than the one before. False
# when it is still shown after five presses.
chooser_key_until_gone() {
  local id=$1 key=$2 title=$3 press start
  for press in 1 2 3 4 5; do
    chooser_key "$id" "$key"
    start=$SECONDS
    while [ $((SECONDS - start)) -le $((press * 2)) ]; do
      xdotool search --onlyvisible --name "$title" >/dev/null 2>&1 || return 0
      sleep 0.05
    done
  done
  return 1
}

# Waits for the program to hold open a file whose path, as /proc shows it,
# starts with the given text (an unnamed file shows as "FOLDER/#INODE"),
# checking without pause (up to 20 s), for a moment that passes quickly.
wait_open_file() {
  local pid start=$SECONDS n=0
  pid=$(cat "$E2E_TMP/app.pid")
  until ls -l "/proc/$pid/fd" 2>/dev/null | grep -qF -- "-> $1"; do
    n=$((n + 1))
    if [ $((n % 100)) = 0 ] && [ $((SECONDS - start)) -gt 20 ]; then fail "no open file $1"; fi
  done
}

# Drops data on a window through XDND as a file manager does:
# xdnd_drop WINDOW TYPE DATA [--drop-anyway]; prints what the window did
# ("status=accepted asked=yes finished=accepted"). Debian's python3, the
# one python3-xlib is for.
xdnd_drop() {
  /usr/bin/python3 "$(dirname "$E2E_LIB")/xdnd_drop.py" "$@"
}

# hold_split MAIN FILE LAST: starts a split of the chosen FILE into its own
# folder and holds the program once piece 2 has begun (piece 1 gets its
# name last) and the piece named LAST (a path) is not there yet; a split
# too fast for that is let finish, its files removed, and made again.
hold_split() {
  local main=$1 file=$2 last=$3 attempt
  for attempt in 1 2 3; do
    key_to "$main" alt+d
    answer_next Return  # "Vous êtes sur le point de diviser ..."
    wait_file_now "$file.m002"
    freeze_app
    if [ ! -e "$last" ] && ! box_shown; then return 0; fi
    thaw_app
    answer_next Return  # the success
    wait_no_window '^Progression\.\.\.$'
    rm -f "$file".m[0-9][0-9][0-9] "$file.sha256"
  done
  fail "the split was over before it could be held"
}
