#!/bin/bash
# The progress window's cancel button in the real binary: a click on
# "Annuler" during a split, or Escape during a join, asks whether to stop,
# in a box over the progress window; No lets the operation go on to its
# end, with the pieces of GNU split and the rebuilt file of cat. The program
# is held in the middle of the copy (as a slow disk holds it) so that the
# click and the key reach it while it copies.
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

start_journey "$src"
main=$(wait_window '^Morcelix 3\.2$')

# Holds the split once it has begun the pieces but not the last one; a
# split too fast for that is let finish and made again.
PROGRESS=""
for attempt in 1 2 3; do
  key_to "$main" alt+d
  answer_next Return  # "Vous êtes sur le point de diviser ... En 21 parties..."
  wait_file_now "$work/$name.m001"
  freeze_app
  if [ ! -e "$last" ] && ! box_shown; then
    PROGRESS=$(wait_window '^Progression\.\.\.$')
    break
  fi
  thaw_app
  answer_next Return  # the success
  wait_no_window '^Progression\.\.\.$'
  rm -f "$work/$name".m[0-9][0-9][0-9]
  [ "$attempt" = 3 ] && fail "the split was over before it could be held"
done

xdotool mousemove --window "$PROGRESS" "$cancel_x" "$cancel_y" click 1
thaw_app
LAST_BOX=$(wait_next_box "$LAST_BOX")  # "Voulez vous arrêter la division?"
expect_box_over "$LAST_BOX" "$PROGRESS"
[ -e "$last" ] && fail "the split went on while the question was up"
key_to "$LAST_BOX" Escape  # Non
wait_window_gone "$LAST_BOX"
answer_next Return  # "La division du fichier ... réussie avec succès !"
wait_no_window '^Progression\.\.\.$'
app_running || fail "the program ended after the split"
expect_same_pieces "$gnu" "$work" "$name"
key_to "$main" alt+q
[ "$(wait_exit)" = 0 ] || fail "not status 0 after the split"

# The join: held once the rebuilt file has begun, Escape asks, No goes on.
rebuilt="$gnu/$name"
start_journey "$gnu/$name.m001"
main=$(wait_window '^Morcelix 3\.2$')
for attempt in 1 2 3; do
  key_to "$main" alt+r
  answer_next Return  # "Vous êtes sur le point de rassembler 21 fichiers ..."
  wait_file_now "$rebuilt"
  freeze_app
  if [ "$(stat -c %s "$rebuilt")" -lt 30000000 ] && ! box_shown; then
    PROGRESS=$(wait_window '^Progression\.\.\.$')
    break
  fi
  thaw_app
  answer_next Return  # the success
  answer_next Escape  # keep the pieces
  wait_no_window '^Progression\.\.\.$'
  rm -f "$rebuilt"
  [ "$attempt" = 3 ] && fail "the join was over before it could be held"
done
key_to "$PROGRESS" Escape
thaw_app
LAST_BOX=$(wait_next_box "$LAST_BOX")  # "Voulez vous arrêter le rassemblement?"
expect_box_over "$LAST_BOX" "$PROGRESS"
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
