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

# Starts a split and holds it once it has begun the pieces (piece 1 is
# named last, piece 2 as it is begun) but not the last one; a split too
# fast for that is let finish and made again. Sets PROGRESS.
hold_split() {
  local attempt
  for attempt in 1 2 3; do
    key_to "$main" alt+d
    answer_next Return  # "Vous êtes sur le point de diviser ... En 21 parties..."
    wait_file_now "$work/$name.m002"
    freeze_app
    if [ ! -e "$last" ] && ! box_shown; then
      PROGRESS=$(wait_window '^Progression\.\.\.$')
      return 0
    fi
    thaw_app
    answer_next Return  # the success
    wait_no_window '^Progression\.\.\.$'
    rm -f "$work/$name".m[0-9][0-9][0-9] "$work/$name.sha256"
  done
  fail "the split was over before it could be held"
}

# Starts a join and holds it once the rebuilt file has begun (unnamed in
# its folder until it is whole); a join too fast for that is let finish,
# its file put back as it was, and made again. Sets PROGRESS.
hold_join() {
  local attempt
  for attempt in 1 2 3; do
    key_to "$main" alt+r
    answer_next Return  # "Vous êtes sur le point de rassembler 21 fichiers ..."
    wait_open_file "$gnu/#"
    # The file is made before the progress window is shown.
    until xdotool search --onlyvisible --name '^Progression\.\.\.$' >/dev/null 2>&1 || box_shown; do
      app_running || fail "the program ended during the join"
    done
    freeze_app
    PROGRESS=$(xdotool search --onlyvisible --name '^Progression\.\.\.$' 2>/dev/null | head -n 1 || true)
    if [ -n "$PROGRESS" ] && ! box_shown; then return 0; fi
    thaw_app
    answer_next Return  # the success
    answer_next Escape  # keep the pieces
    wait_no_window '^Progression\.\.\.$'
    printf 'ancien contenu\n' >"$rebuilt"
  done
  fail "the join was over before it could be held"
}

start_journey "$src"
main=$(wait_window '^Morcelix 3\.2$')

# The split, Yes: stopped, nothing of it left, the program goes on.
before=$(dir_snapshot "$work")
hold_split
xdotool mousemove --window "$PROGRESS" "$cancel_x" "$cancel_y" click 1
thaw_app
LAST_BOX=$(wait_next_box "$LAST_BOX")  # "Voulez vous arrêter la division?"
expect_box_over "$LAST_BOX" "$PROGRESS"
key_to "$LAST_BOX" Return  # Oui
answer_next Return  # "La division a été arrêtée: aucun fichier n'a été laissé."
wait_no_window '^Progression\.\.\.$'
app_running || fail "the program ended after the stopped split"
[ "$(dir_snapshot "$work")" = "$before" ] || fail "the stopped split left: $(ls -A "$work" | tr '\n' ' ')"

# The split, No: it goes on to its end.
hold_split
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
hold_join
key_to "$PROGRESS" Escape
thaw_app
LAST_BOX=$(wait_next_box "$LAST_BOX")  # "Voulez vous arrêter le rassemblement?"
expect_box_over "$LAST_BOX" "$PROGRESS"
key_to "$LAST_BOX" Return  # Oui
answer_next Return  # "Le rassemblement a été arrêté: aucun fichier n'a été laissé."
wait_no_window '^Progression\.\.\.$'
app_running || fail "the program ended after the stopped join"
[ "$(dir_snapshot "$gnu")" = "$before" ] || fail "the stopped join changed $gnu: $(ls -A "$gnu" | tr '\n' ' ')"

# The join, No: it goes on and replaces the file.
hold_join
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
