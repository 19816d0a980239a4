#!/bin/bash
# The real binary with a file on its command line: the mode it starts in
# (the file chooser's title tells), and the file it remembers at exit.
. "$E2E_LIB"

work="$E2E_TMP/un dossier"
mkdir -p "$work"
head -c 1025 /dev/zero >"$work/film vidéo.avi"
head -c 4096 /dev/zero >"$work/film vidéo.avi.m001"
prefs=$(prefs_file)
split_title='^S.*lectionnez le fichier .*diviser\.\.\.$'
join_title='^S.*lectionnez un fichier m001 pour le rassemblement\.\.\.$'

# Opens the file chooser with CTRL-O, checks its title, and cancels it.
expect_file_chooser() {
  local main=$1 title=$2 chooser
  key_to "$main" ctrl+o
  chooser=$(wait_window "$title")
  chooser_key_until_gone "$chooser" Escape "$title" || fail "Escape did not close the chooser"
}

cd "$work"

# A relative file name: split mode, the absolute path remembered.
start_app "film vidéo.avi"
main=$(wait_window '^Morcelix 3\.2$')
expect_file_chooser "$main" "$split_title"
key_to "$main" alt+q
[ "$(wait_exit)" = 0 ] || fail "not status 0 after a file argument"
expect_stored Division/precedent_fichier "$work/film vidéo.avi"
expect_stored Division/precedent_chemin "$work"
expect_stored Rassemblement/precedent_fichier ""
expect_stored Rassemblement/precedent_chemin ""

# A first piece: join mode, remembered for joining; the split paths stay.
start_app "film vidéo.avi.m001"
main=$(wait_window '^Morcelix 3\.2$')
expect_file_chooser "$main" "$join_title"
key_to "$main" alt+q
[ "$(wait_exit)" = 0 ] || fail "not status 0 after a first piece"
expect_stored Division/precedent_fichier "$work/film vidéo.avi"
expect_stored Division/precedent_chemin "$work"
expect_stored Rassemblement/precedent_fichier "$work/film vidéo.avi.m001"
expect_stored Rassemblement/precedent_chemin "$work"

# A missing file: a warning before the main window shows, then a window
# with nothing chosen, in split mode; the store keeps what it held.
cp "$prefs" "$E2E_TMP/prefs.before"
start_app "absent.avi"
box=$(wait_box)
if xdotool search --onlyvisible --name '^Morcelix 3\.2$' >/dev/null 2>&1; then
  fail "the main window shows before the warning is answered"
fi
key_to "$box" Return
main=$(wait_window '^Morcelix 3\.2$')
expect_file_chooser "$main" "$split_title"
key_to "$main" alt+q
[ "$(wait_exit)" = 0 ] || fail "not status 0 after a missing file"
cmp -s "$prefs" "$E2E_TMP/prefs.before" || fail "a missing file changed the store"

echo "arguments: all passed"
