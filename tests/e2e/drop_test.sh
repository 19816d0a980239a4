#!/bin/bash
# Files dropped on the real program's main window through XDND, as a file
# manager drops them: a file is chosen for a split, a first piece for a
# join, as from the command line; what is no local file is refused with a
# warning; and nothing is taken while a split runs or a box is up.
. "$E2E_LIB"

work="$E2E_TMP/dépôt"
mkdir -p "$work/un dossier"
file="$work/film vidéo #1.avi"
# As file managers write it: "/dépôt/film vidéo #1.avi" is
# "/d%C3%A9p%C3%B4t/film%20vid%C3%A9o%20%231.avi".
file_uri=$(/usr/bin/python3 -c 'import sys, urllib.parse; print("file://" + urllib.parse.quote(sys.argv[1]))' "$file")
piece="$work/archive.tar.m001"
head -c 3000 /dev/zero >"$file"
head -c 100 /dev/zero >"$piece"
head -c 100 /dev/zero >"$work/archive.tar.m002"
# Another tool's set: NAME.001, NAME.002.
other="$work/video.mkv.001"
head -c 100 /dev/zero >"$other"
head -c 100 /dev/zero >"$work/video.mkv.002"
split_title='^S.*lectionnez le fichier .*diviser\.\.\.$'
join_title='^S.*lectionnez un fichier m001 pour le rassemblement\.\.\.$'

# drop_expect WINDOW DATA RESULT [--drop-anyway]: drops DATA as
# text/uri-list and checks what the window did.
drop_expect() {
  local got
  got=$(xdnd_drop "$1" text/uri-list "$2" ${4:-}) || fail "no answer to the drop of $2: $got"
  [ "$got" = "$3" ] || fail "drop of $2: $got, not $3"
}

# Opens the file chooser with CTRL-O: its title tells the mode.
expect_mode_chooser() {
  local chooser
  key_to "$main" ctrl+o
  chooser=$(wait_window "$1")
  chooser_key_until_gone "$chooser" Escape "$1" || fail "Escape did not close the chooser"
}

taken="status=accepted asked=yes finished=yes"
start_journey
main=$(wait_window '^Morcelix 3\.2$')

# A file, percent-encoded: split mode with it chosen.
drop_expect "$main" "$file_uri"$'\r\n' "$taken"
if box_shown; then fail "a warning for a file that exists"; fi
expect_mode_chooser "$split_title"

# Several files, and a first piece among them first: join mode with it.
drop_expect "$main" "file://$piece"$'\r\n'"$file_uri"$'\r\n' "$taken"
expect_mode_chooser "$join_title"

# Another tool's first piece, .001: join mode with it, as for .m001; then
# the join rebuilds the file from that set into the folder.
drop_expect "$main" "$file_uri"$'\r\n' "$taken"
expect_mode_chooser "$split_title"
drop_expect "$main" "file://$other"$'\r\n' "$taken"
expect_mode_chooser "$join_title"
key_to "$main" alt+r
answer_next Return  # "Vous êtes sur le point de rassembler 2 fichiers dans: ..."
answer_next Return  # "...succès! Aucun fichier de sommes de contrôle ..."
answer_next Escape  # "voulez vous supprimer les fichiers des divisions de .001 à .002?"
wait_window_gone "$LAST_BOX"
[ -e "$work/video.mkv.002" ] || fail "the pieces went, answering no"
cmp -s "$work/video.mkv" <(cat "$work/video.mkv.001" "$work/video.mkv.002") ||
  fail "the .001 set was not joined byte for byte"
drop_expect "$main" "file://$piece"$'\r\n' "$taken"
expect_mode_chooser "$join_title"

# No local file: a warning, and the window as it was.
for refused in "https://example.org/film.avi" "file://autre-machine$file" "du texte"; do
  drop_expect "$main" "$refused" "$taken"
  answer_next Return  # "Seul un fichier de cet ordinateur peut être déposé ..."
  wait_window_gone "$LAST_BOX"
done
# A missing file or a folder: the command line's warning.
for refused in "file://$work/absent.avi" "file://$work/un%20dossier"; do
  drop_expect "$main" "$refused" "$taken"
  answer_next Return  # "Erreur, le programme ne peux ouvrir le fichier: ..."
  wait_window_gone "$LAST_BOX"
done

# While a box is up the window takes nothing, even from a careless source
# that drops all the same.
drop_expect "$main" "https://example.org/" "$taken"
LAST_BOX=$(wait_next_box "$LAST_BOX")
drop_expect "$main" "file://$work/archive.tar.m002" "status=refused asked=no finished=no"
drop_expect "$main" "file://$work/archive.tar.m002" "status=refused asked=no finished=yes" \
  --drop-anyway
key_to "$LAST_BOX" Return
wait_window_gone "$LAST_BOX"
if box_shown; then fail "a box after the refused drops"; fi

key_to "$main" alt+q
[ "$(wait_exit)" = 0 ] || fail "not status 0 after the drops"
expect_stored Division/precedent_fichier "$file"
expect_stored Division/precedent_chemin "$work"
expect_stored Rassemblement/precedent_fichier "$piece"
expect_stored Rassemblement/precedent_chemin "$work"

# During a split, held in the middle of its copy, even with the progress
# window closed (nothing modal is left then): refused, and the split goes
# on to its end with its own file, which stays chosen.
big="$work/gros.bin"
head -c 30000000 /dev/urandom >"$big"
start_journey "$big"
main=$(wait_window '^Morcelix 3\.2$')
hold_split "$main" "$big" "$big.m021"
close_window "$(wait_window '^Progression\.\.\.$')"
xdnd_drop "$main" text/uri-list "$file_uri" --drop-anyway --offered="$E2E_TMP/offered" \
  >"$E2E_TMP/drop.out" &
drop_pid=$!
wait_file_now "$E2E_TMP/offered"  # the offer waits in the held program's queue
thaw_app
wait "$drop_pid" || fail "no answer to the drop during the split"
[ "$(cat "$E2E_TMP/drop.out")" = "status=refused asked=no finished=yes" ] ||
  fail "drop during the split: $(cat "$E2E_TMP/drop.out")"
answer_next Return  # "La division du fichier ... réussie avec succès !"
wait_no_window '^Progression\.\.\.$'
if box_shown; then fail "a box after the split"; fi
[ -e "$big.m021" ] || fail "the split did not end"
key_to "$main" alt+q
[ "$(wait_exit)" = 0 ] || fail "not status 0 after the split"
expect_stored Division/precedent_fichier "$big"
expect_stored Rassemblement/precedent_fichier "$piece"

echo "drop: all passed"
