#!/bin/bash
# A store that the toolkit cannot read does not stop the program: the main
# window shows, the quit button ends it with status 0, whatever was at the
# store's name is kept whole as Morcelix.prefs.bak, and the exit leaves a
# sound store with this run's paths.
. "$E2E_LIB"

prefs=$(prefs_file)
films="$E2E_TMP/été"
mkdir -p "$films"
head -c 3000 /dev/zero >"$films/film.avi"

# A run with a file to split, quit by alt+q.
run_and_quit() {
  local main status
  start_journey "$films/film.avi"
  main=$(wait_window '^Morcelix 3\.2$')
  key_to "$main" alt+q
  status=$(wait_exit)
  [ "$status" = 0 ] || fail "$1: status $status"
}

# A sound store to damage: its paths hold "é", escaped as \303\251.
run_and_quit "a first run"
sound="$E2E_TMP/sound.prefs"
cp "$prefs" "$sound"
escape=$(grep -bo '\\303' "$sound" | head -n 1 | cut -d: -f1)
[ -n "$escape" ] || fail "no escaped byte in the store"

for damage in "crashed every start" "binary" "cut inside an escape" "a lone [" "FIFO"; do
  rm -rf "$HOME/.fltk/Talvenor"
  mkdir -p "$(dirname "$prefs")"
  case $damage in
    "crashed every start") printf '\n\n\n[\n;' >"$prefs" ;;
    binary) head -c 4096 "$MORCELIX" >"$prefs" ;;
    "cut inside an escape") head -c $((escape + 3)) "$sound" >"$prefs" ;;
    "a lone [") sed '5a [' "$sound" >"$prefs" ;;
    FIFO) mkfifo "$prefs" ;;
  esac
  if [ "$damage" != FIFO ]; then cp "$prefs" "$E2E_TMP/damaged"; fi

  run_and_quit "$damage"

  if [ "$damage" = FIFO ]; then
    [ -p "$prefs.bak" ] || fail "$damage: the FIFO was not kept as Morcelix.prefs.bak"
  else
    cmp -s "$prefs.bak" "$E2E_TMP/damaged" || fail "$damage: Morcelix.prefs.bak does not hold the old bytes"
  fi
  [ -f "$prefs" ] || fail "$damage: no store saved"
  expect_stored Division/precedent_fichier "$films/film.avi"
  expect_stored Division/precedent_chemin "$films"
  expect_stored Rassemblement/precedent_fichier ""
done

echo "damaged store: all passed"
