#!/bin/bash
# A path typed in GTK's file chooser, as a user types one (the chooser opens
# its location entry at the first "/"), is taken into the file field, and
# GTK prints nothing on the terminal meanwhile.
. "$E2E_LIB"

# The toolkit loads GTK 2 for its chooser where it can, and uses its own
# otherwise.
if ! /sbin/ldconfig -p | grep -q 'libgtk-x11-2\.0\.so\.0 '; then
  [ "${CI:-}" = true ] && fail "GTK 2 cannot be loaded (scripts/setup.sh --tests installs libgtk2.0-0)"
  echo "skipped: GTK 2 cannot be loaded, the toolkit uses its own chooser"
  exit 77
fi

work="$E2E_TMP/films d'été"
mkdir -p "$work"
head -c 1025 /dev/zero >"$work/film [1].avi"
split_title='^S.*lectionnez le fichier .*diviser\.\.\.$'

# Gives the chooser the focus as chooser_key does.
focus_chooser() {
  local start=$SECONDS
  while still_waiting "$start"; do
    xdotool windowfocus "$1" >/dev/null 2>&1 || return 0
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0
    sleep 0.05
  done
  fail "the chooser $1 never had the focus"
}

# The visible top-level windows, one id a line: windows of their own, not
# the parts of another.
shown_windows() {
  local id
  for id in $(xdotool search --onlyvisible --name '.*' 2>/dev/null || true); do
    if xwininfo -tree -id "$id" 2>/dev/null | grep -q '^ *Parent window id: .*(the root window)'; then
      echo "$id"
    fi
  done | sort
}

# type_path_in_chooser: opens the chooser with CTRL-O, types the file's
# path and Return. GTK drops keys until it has set itself up: while the
# chooser stays, the location entry is emptied and the path typed again.
# A path that came out wrong (keys typed while the machine is loaded) has
# GTK say so in a box of its own over the chooser, which takes no key until
# that box is closed: each top-level window shown since the chooser came
# is closed with Escape before the path is typed again.
type_path_in_chooser() {
  local chooser try start with_chooser box
  key_to "$main" ctrl+o
  chooser=$(wait_window "$split_title")
  grep -q 'libgtk-x11-2\.0' "/proc/$(cat "$E2E_TMP/app.pid")/maps" ||
    fail "the toolkit's own chooser came, not GTK's"
  focus_chooser "$chooser"
  with_chooser=$(shown_windows)
  for try in 1 2 3 4 5; do
    if [ "$try" != 1 ]; then
      for box in $(comm -13 <(echo "$with_chooser") <(shown_windows)); do
        chooser_key "$box" Escape
      done
      focus_chooser "$chooser"
      chooser_key "$chooser" ctrl+l
      chooser_key "$chooser" ctrl+a
    fi
    xdotool type --delay 30 "$work/film [1].avi"
    chooser_key "$chooser" Return
    start=$SECONDS
    while [ $((SECONDS - start)) -le $((try * 2)) ]; do
      xdotool search --onlyvisible --name "$split_title" >/dev/null 2>&1 || return 0
      sleep 0.05
    done
  done
  fail "the chooser did not take the typed path"
}

# A new HOME, as on a first run: no data folder for GTK's recent files.
start_app
main=$(wait_window '^Morcelix 3\.2$')
type_path_in_chooser
key_to "$main" alt+q
[ "$(wait_exit)" = 0 ] || fail "not status 0"
expect_stored Division/precedent_fichier "$work/film [1].avi"
if grep -a -E 'Gtk-(CRITICAL|WARNING)' "$E2E_TMP/app.out" >&2; then
  fail "GTK printed the lines above"
fi

echo "gtk chooser: all passed"
