#!/bin/bash
# Splits and joins that must stop before writing: the user is told (or has
# said no), and the folder is left exactly as it was, with no file made,
# emptied or removed.
. "$E2E_LIB"

preset=1447034  # the preset selected at start, "1.38 MO"
work="$E2E_TMP/dossier à part"
mkdir -p "$work"

# expect_nothing_written FILE KEY ANSWER...: starts the program with FILE,
# presses KEY in the main window, answers each box in turn with the keys
# given, and checks that no box is left, the folder of FILE is unchanged and
# the program quits with status 0.
expect_nothing_written() {
  local file=$1 key=$2 folder before main answer
  shift 2
  folder=$(dirname "$file")
  before=$(dir_snapshot "$folder")
  start_journey "$file"
  main=$(wait_window '^Morcelix 3\.2$')
  key_to "$main" "$key"
  for answer in "$@"; do answer_next "$answer"; done
  wait_window_gone "$LAST_BOX"
  if box_shown; then fail "$file: a box after the last expected one"; fi
  [ "$(dir_snapshot "$folder")" = "$before" ] || fail "$file: files changed"
  key_to "$main" alt+q
  [ "$(wait_exit)" = 0 ] || fail "$file: not status 0"
}

# A gap: pieces 1, 2 and 4. The warning names m002 and m004; nothing is
# rebuilt.
head -c 4000000 /dev/urandom >"$E2E_TMP/gap.bin"
mkdir "$work/vide"
gnu_split 1000000 "$E2E_TMP/gap.bin" "$work/vide"
rm "$work/vide/gap.bin.m003"
expect_nothing_written "$work/vide/gap.bin.m001" alt+r Return

# A lone first piece, with a higher one beside it: its own warning.
mkdir "$work/seul"
cp "$work/vide/gap.bin.m001" "$work/vide/gap.bin.m004" "$work/seul/"
expect_nothing_written "$work/seul/gap.bin.m001" alt+r Return

# A complete set, but no to the confirmation.
mkdir "$work/complet"
gnu_split 1000000 "$E2E_TMP/gap.bin" "$work/complet"
expect_nothing_written "$work/complet/gap.bin.m001" alt+r Escape

# An empty file: the warning that its size cannot be read.
: >"$work/vide.bin"
expect_nothing_written "$work/vide.bin" alt+d Return

# A file of exactly one division: the information that it does not go
# beyond one.
head -c "$preset" /dev/urandom >"$work/une division.bin"
expect_nothing_written "$work/une division.bin" alt+d Return

# A file of three pieces, but no to the confirmation.
head -c 4000000 /dev/urandom >"$work/trois.bin"
expect_nothing_written "$work/trois.bin" alt+d Escape

echo "nothing written: all passed"
