#!/bin/bash
# The signals that end a program, sent to the real binary: idle, it ends as
# a quit does (status 0, the paths remembered); in the middle of a split or
# a join it first removes the files of that operation, and a join leaves the
# file it was to replace as it was. A kill (which cannot be caught) leaves
# no first piece and the old file whole.
. "$E2E_LIB"

preset=1447034  # the preset selected at start, "1.38 MO"
work="$E2E_TMP/signaux"
name="disque.img"
src="$work/$name"
mkdir -p "$work"
head -c 30000000 /dev/urandom >"$src"  # 21 pieces
before=$(dir_snapshot "$work")

# Idle, each stop signal is a quit.
for sig in TERM HUP INT; do
  start_journey "$src"
  wait_window '^Morcelix 3\.2$' >/dev/null
  kill -"$sig" "$(cat "$E2E_TMP/app.pid")"
  [ "$(wait_exit)" = 0 ] || fail "SIG$sig while idle: not status 0"
  expect_stored Division/precedent_fichier "$src"
  rm -f "$(prefs_file)"
done

# Sends a signal to the held program, then lets it go on (a killed one is
# gone already).
signal_held() {
  kill -"$1" "$(cat "$E2E_TMP/app.pid")"
  if [ "$1" = KILL ]; then trap e2e_cleanup EXIT; else thaw_app; fi
}


for sig in TERM INT; do
  start_journey "$src"
  hold_split "$(wait_window '^Morcelix 3\.2$')" "$src" "$work/$name.m021"
  signal_held "$sig"
  [ "$(wait_exit)" = 0 ] || fail "SIG$sig during a split: not status 0"
  [ "$(dir_snapshot "$work")" = "$before" ] || fail "SIG$sig during a split left files: $(ls -A "$work")"
done

start_journey "$src"
hold_split "$(wait_window '^Morcelix 3\.2$')" "$src" "$work/$name.m021"
signal_held KILL
wait_exit >/dev/null
[ ! -e "$work/$name.m001" ] || fail "a killed split left a first piece"
[ -e "$work/$name.m002" ] || fail "the kill came before piece 2: the test proves nothing"

# The join over an old file, held while it writes its unnamed file.
pieces="$E2E_TMP/morceaux"
mkdir -p "$pieces"
gnu_split "$preset" "$src" "$pieces"
(cd "$pieces" && sha256sum "$name".m[0-9][0-9][0-9] >"$name.sha256")
old="$work/ancien"
printf 'le fichier que le rassemblement devait remplacer' >"$old"
for sig in TERM KILL; do
  cp "$old" "$pieces/$name"
  start_journey "$pieces/$name.m001"
  main=$(wait_window '^Morcelix 3\.2$')
  key_to "$main" alt+r
  answer_next Return  # "... Ce fichier EXISTE et sera remplacé ..."
  wait_open_file "$pieces/#"
  freeze_app
  if box_shown; then fail "SIG$sig: the join was over before it could be held"; fi
  signal_held "$sig"
  wait_exit >/dev/null
  cmp -s "$pieces/$name" "$old" || fail "SIG$sig during a join changed the file it was to replace"
  [ -z "$(ls -A "$pieces" | grep '^\.')" ] || fail "SIG$sig during a join left a hidden file"
done

echo "signals: all passed"
