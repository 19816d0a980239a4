#!/bin/bash
# A split as a user makes it: the file from the command line, "&Diviser",
# yes to the confirmation, OK to the result. The pieces must be those of GNU
# split for the division size chosen, and a second split of the same file
# meets the question about the pieces already there, answered both ways.
. "$E2E_LIB"

preset=1447034  # the preset selected at start, "1.38 MO"
work="$E2E_TMP/dossier d'essai"
gnu="$E2E_TMP/gnu"
name="film été.avi"
src="$work/$name"
mkdir -p "$work" "$gnu"
# Three pieces: two full ones and one of 1105932 bytes.
head -c 4000000 /dev/urandom >"$src"
cp "$src" "$E2E_TMP/original"
gnu_split "$preset" "$src" "$gnu"

# The split has ended once its progress window is gone, and nothing more
# may be asked of the user then.
expect_split_ended() {
  wait_window_gone "$LAST_BOX"
  wait_no_window '^Progression\.\.\.$'
  if box_shown; then fail "$1: a message box after the end of the split"; fi
}

start_journey "$src"
main=$(wait_window '^Morcelix 3\.2$')

key_to "$main" alt+d
answer_next Return  # "Vous êtes sur le point de diviser le fichier: ... En 3 parties..."
answer_next Return  # "La division du fichier ... réussie avec succès !"
expect_split_ended "first split"
expect_same_pieces "$gnu" "$work" "$name"
cmp -s "$src" "$E2E_TMP/original" || fail "the split changed its source"

# Leftovers of that split: a piece changed since, and one above the new
# count, which a yes to the question removes too (every name up to m999).
printf 'autre contenu' >"$work/$name.m002"
cp "$gnu/$name.m001" "$work/$name.m050"
before=$(dir_snapshot "$work")

# No to the question: a warning, and every file stays as it was.
key_to "$main" alt+d
answer_next Return  # the confirmation
answer_next Escape  # "Le programme a trouvé quelques anciennes divisions ... Le souhaitez vous?"
answer_next Return  # "Si ces fichiers de divisions existent encore le programme ne peux diviser ..."
expect_split_ended "stale pieces kept"
[ "$(dir_snapshot "$work")" = "$before" ] || fail "a no to the stale pieces question changed files"

# Yes: the old pieces go, a word says so, then the split runs.
key_to "$main" alt+d
answer_next Return  # the confirmation
answer_next Return  # the stale pieces question: yes
answer_next Return  # "Les fichiers sont maintenant supprimés.!..."
answer_next Return  # the success
expect_split_ended "stale pieces removed"
expect_same_pieces "$gnu" "$work" "$name"

# A typed size, 0.5 in "Mo": "Autre &Taille", then the field, cleared of
# its "1.38" and typed into, as a user does.
rm -f "$work/$name".m[0-9][0-9][0-9] "$work/$name.sha256"
rm -rf "$gnu" && mkdir "$gnu"
gnu_split 524288 "$src" "$gnu"
key_to "$main" alt+t
xdotool mousemove --window "$main" 190 201 click 1  # into the typed-size field
key_to "$main" End BackSpace BackSpace BackSpace BackSpace 0 period 5
key_to "$main" alt+d
answer_next Return  # the confirmation, 8 pieces
answer_next Return  # the success
expect_split_ended "typed size"
expect_same_pieces "$gnu" "$work" "$name"
cmp -s "$src" "$E2E_TMP/original" || fail "the split changed its source"

key_to "$main" alt+q
[ "$(wait_exit)" = 0 ] || fail "not status 0 after the splits"
expect_stored Division/precedent_fichier "$src"
expect_stored Division/precedent_chemin "$work"

echo "split journey: all passed"
