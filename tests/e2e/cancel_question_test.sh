#!/bin/bash
# The progress window's cancel button in the real binary: a click on
# "Annuler" during a split, or Escape during a join, asks whether to stop,
# in a box over the progress window. Yes stops it: the folder is as it was
# (no piece, no checksum file; the file at the rebuilt name untouched) and
# the program goes on. No lets the operation go on to its end, with the
# pieces of GNU split and the rebuilt file of cat. The program is held in
# the middle of the copy (as a slow disk holds it) so that the click and
# the key reach it while it copies.
. "$E2E_LIB"

preset=1447034  # the preset selected at start, "1.38 MO"
work="$E2E_TMP/travail"
gnu="$E2E_TMP/gnu"
name="video.mkv"
src="$work/$name"
mkdir -p "$work" "$gnu"
head -c 30000000 /dev/urandom >"$src"
gnu_split "$preset" "$src" "$gnu"
last="$work/$name.$(piece_names "$gnu" "$name" | tail -n 1)"

# The middle of the cancel button, inside the 360 x 160 progress window.
cancel_x=180 cancel_y=138

# Waits for a box and checks that it stands centred over the window given.
expect_box_over() {
  local box=$1 over=$2 bx by bw bh ox oy ow oh
  read -r bx by bw bh < <(xwininfo -id "$box" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
  read -r ox oy ow oh < <(xwininfo -id "$over" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
  [ $((bx + bw / 2 - ox - ow / 2)) -ge -2 ] && [ $((bx + bw / 2 - ox - ow / 2)) -le 2 ] &&
    [ $((by + bh / 2 - oy - oh / 2)) -ge -2 ] && [ $((by + bh / 2 - oy - oh / 2)) -le 2 ] ||
    fail "the question at $bx,$by ${bw}x$bh is not over the progress window at $ox,$oy ${ow}x$oh"
}

# The split's success box and the answer that ends it; the folder is made
# ready for the next try.
split_over() {
  answer_next Return  # "La division du fichier ... réussie avec succès !"
  wait_no_window '^Progression\.\.\.$'
  rm -f "$work/$name".m[0-9][0-9][0-9] "$work/$name.sha256"
}

# Starts a split and holds it once it has begun the pieces (piece 1 is
# named last, piece 2 as it is begun) but not the last one. False when the
# split was over first (its success box is up).
try_hold_split() {
  key_to "$main" alt+d
  answer_next Return  # "Vous êtes sur le point de diviser ... En 21 parties..."
  wait_file_now "$work/$name.m002"
  freeze_app
  PROGRESS=$(xdotool search --onlyvisible --name '^Progression\.\.\.$' 2>/dev/null | head -n 1 || true)
  [ -n "$PROGRESS" ] && [ ! -e "$last" ] && ! box_shown && return 0
  thaw_app
  return 1
}

# Starts a join and holds it once the rebuilt file has begun (unnamed in
# its folder until it is whole) and the progress window is up: the file is
# made just before the window is shown, so the program is let go on in
# short steps until it is. False when the join was over first.
try_hold_join() {
  key_to "$main" alt+r
  answer_next Return  # "Vous êtes sur le point de rassembler 21 fichiers ..."
  local n=0 pid
  pid=$(cat "$E2E_TMP/app.pid")
  until ls -l "/proc/$pid/fd" 2>/dev/null | grep -qF -- "-> $gnu/#"; do
    n=$((n + 1))
    if [ $((n % 20)) = 0 ]; then
      app_running || fail "the program ended (status $(cat "$E2E_TMP/status")) before the join"
      box_shown && return 1
    fi
    [ "$n" -lt 20000 ] || fail "no rebuilt file open and no box after the confirmation"
  done
  freeze_app
  for n in $(seq 1 200); do
    box_shown && break
    PROGRESS=$(xdotool search --onlyvisible --name '^Progression\.\.\.$' 2>/dev/null | head -n 1 || true)
    [ -n "$PROGRESS" ] && return 0
    thaw_app
    freeze_app
  done
  thaw_app
  return 1
}

# The join's boxes answered safely when it was over before the key was
# taken: the key may have closed its success box already, so the next box
# is either that one or the question to delete the pieces, and Escape is
# No to the second. The old file is put back.
join_over() {
  local box
  box=$(wait_next_box "$LAST_BOX")
  key_to "$box" Escape
  wait_window_gone "$box"
  for n in $(seq 1 20); do
    if box_shown; then
      box=$(wait_next_box "$box")
      key_to "$box" Escape
      wait_window_gone "$box"
      break
    fi
    sleep 0.05
  done
  LAST_BOX=$box
  wait_no_window '^Progression\.\.\.$'
  [ -n "$(piece_names "$gnu" "$name")" ] || fail "the pieces were removed"
  printf 'ancien contenu\n' >"$rebuilt"
  # The old file is a new one now: what the stopped join must leave.
  before=$(dir_snapshot "$gnu")
}

# Asks the held operation to stop (the button for the split, Escape for the
# join) and lets it go on: true when the question came, over the progress
# window; false when the copy was over before the request was taken (the
# next box is the success, the progress window gone).
ask_to_stop() {
  if [ "$1" = split ]; then
    xdotool mousemove --window "$PROGRESS" "$cancel_x" "$cancel_y" click 1
  else
    key_to "$PROGRESS" Escape
  fi
  thaw_app
  local box
  box=$(wait_next_box "$LAST_BOX")
  # The success box is left for split_over or join_over to answer. It
  # comes before the progress window goes, and holds more lines than the
  # question: the height of the first question seen tells them apart.
  xwininfo -id "$PROGRESS" 2>/dev/null | grep -q 'Map State: IsViewable' || return 1
  local height
  height=$(xwininfo -id "$box" | awk '/Height:/ {print $2}')
  [ -z "$QUESTION_HEIGHT" ] && QUESTION_HEIGHT=$height
  [ "$height" = "$QUESTION_HEIGHT" ] || return 1
  LAST_BOX=$box
  expect_box_over "$LAST_BOX" "$PROGRESS"
}
QUESTION_HEIGHT=""

# Holds the operation and asks it to stop, as many times as it takes for
# the question to come before its end; a try that came too late ends as a
# success and is undone.
question_up() {
  local attempt
  for attempt in 1 2 3 4 5; do
    if try_hold_$1 && ask_to_stop "$1"; then return 0; fi
    if [ "$1" = split ]; then split_over; else join_over; fi
  done
  fail "the $1 was over before it could be asked to stop"
}

start_journey "$src"
main=$(wait_window '^Morcelix 3\.2$')

# The split, Yes: stopped, nothing of it left, the program goes on.
before=$(dir_snapshot "$work")
question_up split  # "Voulez vous arrêter la division?"
key_to "$LAST_BOX" Return  # Oui
answer_next Return  # "La division a été arrêtée: aucun fichier n'a été laissé."
wait_no_window '^Progression\.\.\.$'
app_running || fail "the program ended after the stopped split"
[ "$(dir_snapshot "$work")" = "$before" ] || fail "the stopped split left: $(ls -A "$work" | tr '\n' ' ')"

# The split, No: it goes on to its end.
question_up split
[ -e "$last" ] && fail "the split went on while the question was up"
key_to "$LAST_BOX" Escape  # Non
wait_window_gone "$LAST_BOX"
answer_next Return  # "La division du fichier ... réussie avec succès !"
wait_no_window '^Progression\.\.\.$'
app_running || fail "the program ended after the split"
expect_same_pieces "$gnu" "$work" "$name"
[ -s "$work/$name.sha256" ] || fail "no checksum file after the split"
key_to "$main" alt+q
[ "$(wait_exit)" = 0 ] || fail "not status 0 after the split"

# The join into a file that is there: the confirmation says it will be
# replaced; Yes leaves it, byte for byte, and no temporary file.
rebuilt="$gnu/$name"
printf 'ancien contenu\n' >"$rebuilt"
before=$(dir_snapshot "$gnu")
start_journey "$gnu/$name.m001"
main=$(wait_window '^Morcelix 3\.2$')
question_up join  # "Voulez vous arrêter le rassemblement?"
key_to "$LAST_BOX" Return  # Oui
answer_next Return  # "Le rassemblement a été arrêté: aucun fichier n'a été laissé."
wait_no_window '^Progression\.\.\.$'
app_running || fail "the program ended after the stopped join"
[ "$(dir_snapshot "$gnu")" = "$before" ] || fail "the stopped join changed $gnu: $(ls -A "$gnu" | tr '\n' ' ')"

# The join, No: it goes on and replaces the file.
question_up join
key_to "$LAST_BOX" Escape  # Non
wait_window_gone "$LAST_BOX"
answer_next Return  # "L'opération de rassemblement finie avec succès!"
answer_next Escape  # keep the pieces
wait_window_gone "$LAST_BOX"
cmp -s "$rebuilt" "$src" || fail "the rebuilt file differs from the original"
[ -n "$(piece_names "$gnu" "$name")" ] || fail "the pieces were removed"
key_to "$main" alt+q
[ "$(wait_exit)" = 0 ] || fail "not status 0 after the join"

echo "cancel question: all passed"
