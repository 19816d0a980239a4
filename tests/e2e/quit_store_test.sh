#!/bin/bash
# Every way out ends the program with status 0 and leaves in the store the
# four paths that the remembered-paths rules give: the mode on screen stores
# what its fields show, the other mode what its fields showed when the user
# left it, and an empty value never replaces a remembered one.
. "$E2E_LIB"

films="$E2E_TMP/mes films"
recus="$E2E_TMP/reçus"
autres="$E2E_TMP/autres"
mkdir -p "$films" "$recus" "$autres"
head -c 3000 /dev/zero >"$films/film.avi"
head -c 3000 /dev/zero >"$recus/film.avi.m001"
head -c 3000 /dev/zero >"$recus/film.avi.m002"
head -c 3000 /dev/zero >"$autres/série.mkv"
head -c 3000 /dev/zero >"$autres/série.mkv.m001"
prefs=$(prefs_file)

expect_all_stored() {
  expect_stored Division/precedent_fichier "$1"
  expect_stored Division/precedent_chemin "$2"
  expect_stored Rassemblement/precedent_fichier "$3"
  expect_stored Rassemblement/precedent_chemin "$4"
}

# The check button "Rassembler des divisions", clicked as a user does.
switch_mode() {
  xdotool mousemove --window "$1" 60 276 click 1
}

# quit HOW: ends the program in one of the three ways, and checks status 0.
quit() {
  local main status
  main=$(wait_window '^Morcelix 3\.2$')
  case $1 in
    button) key_to "$main" alt+q ;;
    escape) key_to "$main" Escape ;;
    close) close_window "$main" ;;
  esac
  status=$(wait_exit)
  [ "$status" = 0 ] || fail "quit by $1: status $status: $(cat "$E2E_TMP/app.out")"
}

# First run, no store yet: a file to split, then the quit button.
start_journey "$films/film.avi"
quit button
expect_all_stored "$films/film.avi" "$films" "" ""

# A first piece: join mode; Escape. The split paths stay as loaded.
start_journey "$recus/film.avi.m001"
quit escape
expect_all_stored "$films/film.avi" "$films" "$recus/film.avi.m001" "$recus"

# Nothing chosen: the close request writes back what was loaded.
cp "$prefs" "$E2E_TMP/prefs.before"
start_journey
quit close
expect_all_stored "$films/film.avi" "$films" "$recus/film.avi.m001" "$recus"
cmp -s "$prefs" "$E2E_TMP/prefs.before" || fail "a run with nothing chosen changed the store"

# A file to split, then a switch to join mode with nothing chosen there
# ("&Rassembler" then warns that no file is chosen, which shows the switch
# took place): the split entries take the file kept from split mode, the
# join entries stay as loaded rather than become empty.
start_journey "$autres/série.mkv"
main=$(wait_window '^Morcelix 3\.2$')
switch_mode "$main"
key_to "$main" alt+r
answer_next Return  # "Vous devez avant tout sélectionner un fichier..."
wait_window_gone "$LAST_BOX"
quit button
expect_all_stored "$autres/série.mkv" "$autres" "$recus/film.avi.m001" "$recus"

# A first piece, then a switch to split mode, where "&Diviser" warns the
# same way: the join entries take the piece kept from join mode; the split
# entries stay as loaded.
start_journey "$autres/série.mkv.m001"
main=$(wait_window '^Morcelix 3\.2$')
switch_mode "$main"
key_to "$main" alt+d
answer_next Return  # "Vous devez avant tout sélectionner un fichier..."
wait_window_gone "$LAST_BOX"
quit close
expect_all_stored "$autres/série.mkv" "$autres" "$autres/série.mkv.m001" "$autres"

# A file that cannot be opened: its warning, then Escape on the window with
# nothing chosen; the store stays as it was.
cp "$prefs" "$E2E_TMP/prefs.before"
start_journey "$autres/absent.avi"
answer_next Return  # "Erreur, le programme ne peux ouvrir le fichier: ... (passé en arguments...)"
quit escape
cmp -s "$prefs" "$E2E_TMP/prefs.before" || fail "a run with a missing file changed the store"

echo "quit and store: all passed"
