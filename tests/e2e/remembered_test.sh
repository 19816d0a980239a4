#!/bin/bash
# The real binary remembers the last file between runs: a file taken in one
# run is what the file chooser offers in the next. Run with the desktop's
# chooser (GTK where it is installed) and with the toolkit's own.
. "$E2E_LIB"

work="$E2E_TMP/films d'été & co"
mkdir -p "$work"
head -c 1025 /dev/zero >"$work/film [1].avi"
prefs=$(prefs_file)
split_title='^S.*lectionnez le fichier .*diviser\.\.\.$'
dir_title='^S.*lectionnez le dossier\.\.\.$'

# The toolkit's own chooser instead of GTK's, through its per-user options.
use_toolkit_chooser() {
  mkdir -p "$HOME/.fltk/fltk.org"
  printf '; FLTK preferences file format 1.0\n; vendor: fltk.org\n; application: fltk\n\n[.]\n\n[./options]\n\nFNFCUsesGTK:0\n' \
    >"$HOME/.fltk/fltk.org/fltk.prefs"
}

journey() {
  echo "journey with the $1"
  rm -rf "$HOME/.fltk/Talvenor"

  # First run: a file from the command line, then quit.
  start_app "$work/film [1].avi"
  main=$(wait_window '^Morcelix 3\.2$')
  key_to "$main" alt+q
  [ "$(wait_exit)" = 0 ] || fail "$1: first run not status 0"
  expect_stored Division/precedent_fichier "$work/film [1].avi"
  expect_stored Division/precedent_chemin "$work"

  # Put another folder in the store by hand: the next run writes the file's
  # own folder back only if its chooser offered that file and it was taken.
  sed -i 's|^Division/precedent_chemin:.*|Division/precedent_chemin:/ailleurs|' "$prefs"

  # Second run, no argument: CTRL-O, and Return takes what is offered.
  start_app
  main=$(wait_window '^Morcelix 3\.2$')
  key_to "$main" ctrl+o
  chooser=$(wait_window "$split_title")
  chooser_key_until_gone "$chooser" Return "$split_title" ||
    fail "$1: the chooser did not take the file it offered (it offered no file, or one that does not exist)"
  key_to "$main" alt+q
  [ "$(wait_exit)" = 0 ] || fail "$1: second run not status 0"
  expect_stored Division/precedent_fichier "$work/film [1].avi"
  expect_stored Division/precedent_chemin "$work"

  # Third run: the folder chooser opens and is cancelled, nothing else is
  # done; every entry stays as it was.
  cp "$prefs" "$E2E_TMP/prefs.before"
  start_app
  main=$(wait_window '^Morcelix 3\.2$')
  key_to "$main" ctrl+d
  chooser=$(wait_window "$dir_title")
  chooser_key_until_gone "$chooser" Escape "$dir_title" || fail "$1: Escape did not close the folder chooser"
  key_to "$main" alt+q
  [ "$(wait_exit)" = 0 ] || fail "$1: third run not status 0"
  cmp -s "$prefs" "$E2E_TMP/prefs.before" || fail "$1: a run with nothing chosen changed the store"
}

journey "desktop chooser"
use_toolkit_chooser
journey "toolkit chooser"

echo "remembered: all passed"
