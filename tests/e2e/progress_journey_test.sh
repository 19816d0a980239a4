#!/bin/bash
# The progress window during a split: it stands centred over the main window,
# wherever that is, and what the user does to the windows while it is up
# changes nothing: the program goes on, and the pieces are those of GNU split.
# A split of a few megabytes is over in a moment: the program is held in the
# middle of it (as a slow disk holds it) while the user types, so that the
# keys reach it during the copy.
. "$E2E_LIB"

preset=1447034  # the preset selected at start, "1.38 MO"
work="$E2E_TMP/gros fichiers"
gnu="$E2E_TMP/gnu"
name="archive.tar"
src="$work/$name"
mkdir -p "$work" "$gnu"
# 21 pieces, the last of 1059320 bytes.
head -c 30000000 /dev/urandom >"$src"
gnu_split "$preset" "$src" "$gnu"
count=$(piece_names "$gnu" "$name" | wc -l)
last="$work/$name.$(piece_names "$gnu" "$name" | tail -n 1)"

start_journey "$src"
main=$(wait_window '^Morcelix 3\.2$')

# Away from the screen's centre, so that centred over the main window and
# centred on the screen are not the same place.
xdotool windowmove "$main" 100 80
start=$SECONDS
until [ "$(window_position "$main")" = "100 80" ]; do
  still_waiting "$start" || fail "the main window did not move"
  sleep 0.05
done
expected_progress="75 171"  # 100 + (310 - 360) / 2, 80 + (343 - 160) / 2

# Starts a split and holds the program once it has begun the pieces but
# not yet the last one, so that the copy still has pieces to go when it is
# let go; a split that went too fast for that is let finish and made again.
# PROGRESS is then the progress window's id.
PROGRESS=""
split_held() {
  hold_split "$main" "$work/$name" "$last"
  PROGRESS=$(wait_window '^Progression\.\.\.$')
}

# Lets the held split go on and checks that it ends as if nothing had been
# done: the success box with the progress window still up, centred over the
# main window (the same window when "same" is given: not even closed and
# shown again); no other window; then the pieces of GNU split.
expect_split_unchanged() {
  local progress
  thaw_app
  LAST_BOX=$(wait_next_box "$LAST_BOX")  # "La division du fichier ... réussie avec succès !"
  app_running || fail "$1: the program ended during the split"
  progress=$(wait_window '^Progression\.\.\.$')
  [ "$(window_position "$progress")" = "$expected_progress" ] ||
    fail "$1: progress window at $(window_position "$progress") with the success box"
  if [ "${2:-}" = same ] && [ "$progress" != "$PROGRESS" ]; then
    fail "$1: the progress window was closed during the split"
  fi
  if xdotool search --onlyvisible --name '^A propos|^S.*lectionnez' >/dev/null 2>&1; then
    fail "$1: the main window took a key during the split"
  fi
  key_to "$LAST_BOX" Return
  wait_window_gone "$LAST_BOX"
  wait_no_window '^Progression\.\.\.$'
  if box_shown; then fail "$1: a message box after the success"; fi
  app_running || fail "$1: the program ended after the split"
  expect_same_pieces "$gnu" "$work" "$name"
  rm -f "$work/$name".m[0-9][0-9][0-9] "$work/$name.sha256"
}

# Held in the middle of the copy: the window is up, over the main window.
split_held
[ "$(window_position "$PROGRESS")" = "$expected_progress" ] ||
  fail "progress window at $(window_position "$PROGRESS"), not centred over the main window"
if box_shown; then fail "a message box during the copy"; fi

# Keys the main window would act on (quit, split, about, file chooser, the
# focused button), a close request on it, and keys typed into the progress
# window.
key_to "$main" alt+q
key_to "$main" alt+d
key_to "$main" alt+a
key_to "$main" ctrl+o
key_to "$main" Return
key_to "$main" space
close_window "$main"
key_to "$PROGRESS" alt+q
key_to "$PROGRESS" q
key_to "$PROGRESS" Return
key_to "$PROGRESS" space
key_to "$PROGRESS" alt+d
expect_split_unchanged "typing" same

# Escape in the progress window asks whether to stop; Escape again answers
# No: the window stays up and the split goes on to the end.
split_held
key_to "$PROGRESS" Escape
thaw_app
answer_next Escape  # "Voulez vous arrêter la division?"
wait_window_gone "$LAST_BOX"
expect_split_unchanged "Escape" same

# With the progress window closed the main window takes input again, but a
# quit in the middle of the copy would leave short pieces: every way out is
# refused until the split is over.
split_held
close_window "$PROGRESS"
key_to "$main" alt+q
key_to "$main" Escape
close_window "$main"
expect_split_unchanged "quit during the split"

# The progress window closed through its frame: it comes back before the
# next block, and the split goes on to the end.
split_held
close_window "$PROGRESS"
expect_split_unchanged "progress window closed"

key_to "$main" alt+q
[ "$(wait_exit)" = 0 ] || fail "not status 0 after the splits"

# The same during a join, which never shows a closed progress window again:
# a quit in the middle would leave a short rebuilt file.
rebuilt="$gnu/$name"
start_journey "$gnu/$name.m001"
main=$(wait_window '^Morcelix 3\.2$')
for attempt in 1 2 3; do
  key_to "$main" alt+r
  answer_next Return  # "Vous êtes sur le point de rassembler 21 fichiers ..."
  # The rebuilt file is written unnamed until it is whole.
  wait_open_file "$gnu/#"
  freeze_app
  ! box_shown && break
  thaw_app
  answer_next Return  # the success
  answer_next Escape  # keep the pieces
  rm -f "$rebuilt"
  [ "$attempt" = 3 ] && fail "the join was over before it could be held"
done
close_window "$(wait_window '^Progression\.\.\.$')"
key_to "$main" alt+q
key_to "$main" Escape
close_window "$main"
thaw_app
answer_next Return  # "L'opération de rassemblement finie avec succès!"
answer_next Escape  # keep the pieces
wait_window_gone "$LAST_BOX"
app_running || fail "the program ended during the join"
cmp -s "$rebuilt" "$src" || fail "the rebuilt file differs from the original"
key_to "$main" alt+q
[ "$(wait_exit)" = 0 ] || fail "not status 0 after the join"

echo "progress journey: all passed ($count pieces each time)"
