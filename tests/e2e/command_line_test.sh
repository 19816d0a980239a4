#!/bin/bash
# The command line: the split, the join and the check run by the real
# binary without a display, compared with GNU split, sha256sum and cat; its
# questions with and without a terminal, its misuses, its stop signals and
# its progress line under a pseudo-terminal.
. "$E2E_LIB"

work="$E2E_TMP/ligne"
mkdir -p "$work"
name="vacances.avi"
src="$work/$name"
head -c 250000 /dev/urandom >"$src"
out="$E2E_TMP/out" err="$E2E_TMP/err"

# cli ARG...: the binary without a display, its standard input no terminal;
# its status in $status, what it printed in $out and $err.
cli() {
  status=0
  env -u DISPLAY "$MORCELIX" "$@" </dev/null >"$out" 2>"$err" || status=$?
}
expect_status() {
  [ "$status" = "$1" ] || fail "$2: status $status, not $1; printed: $(cat "$out" "$err")"
}

# A split: GNU split's pieces, sha256sum's checksum file, the result on
# standard output, nothing on standard error.
pieces="$E2E_TMP/pieces"
ref="$E2E_TMP/ref"
mkdir -p "$pieces" "$ref"
cli --split "$src" --size=100K --to "$pieces" --yes
expect_status 0 "a split"
[ ! -s "$err" ] || fail "a split wrote on standard error: $(cat "$err")"
[ "$(cat "$out")" = "$(printf 'La division du fichier\n\n"%s"\n\nen 3 parties réussie avec succès !\n\nLes sommes de contrôle SHA-256 des divisions sont dans "%s".' "$src" "$pieces/$name.sha256")" ] ||
  fail "a split printed: $(cat "$out")"
gnu_split 102400 "$src" "$ref"
expect_same_pieces "$ref" "$pieces" "$name"
(cd "$pieces" && sha256sum --quiet --strict -c "$name.sha256") || fail "sha256sum refuses the checksum file"

# --pieces 3: the smallest size that gives three pieces, ceil(250000 / 3).
thirds="$E2E_TMP/thirds"
mkdir -p "$thirds" "$E2E_TMP/ref3"
cli --split "$src" --pieces 3 --to "$thirds" --yes --quiet
expect_status 0 "--pieces 3"
[ ! -s "$out" ] || fail "--quiet printed: $(cat "$out")"
gnu_split 83334 "$src" "$E2E_TMP/ref3"
expect_same_pieces "$E2E_TMP/ref3" "$thirds" "$name"
# No size makes 9 bytes 4 pieces: said in French, nothing written.
head -c 9 /dev/zero >"$work/neuf"
cli --split "$work/neuf" --pieces 4 --yes
expect_status 1 "9 bytes in 4 pieces"
grep -q 'ne peut être coupé en exactement 4 divisions' "$err" || fail "9 bytes in 4 pieces: $(cat "$err")"
[ -z "$(piece_names "$work" neuf)" ] || fail "9 bytes in 4 pieces wrote pieces"

# --check of a sound set, then of one with a byte flipped: the piece named.
cli --check "$pieces/$name.m001"
expect_status 0 "--check of a sound set"
[ "$(cat "$out")" = "Les 3 divisions ont été vérifiées avec leurs sommes de contrôle SHA-256." ] ||
  fail "--check printed: $(cat "$out")"
flipped="$E2E_TMP/flipped"
cp -r "$pieces" "$flipped"
printf '\x00' | dd of="$flipped/$name.m002" bs=1 seek=5000 conv=notrunc 2>/dev/null
cmp -s "$flipped/$name.m002" "$pieces/$name.m002" && printf '\x01' | dd of="$flipped/$name.m002" bs=1 seek=5000 conv=notrunc 2>/dev/null
before=$(dir_snapshot "$flipped")
cli --check "$flipped/$name.m001"
expect_status 1 "--check of a flipped byte"
grep -qF "morcelix: La division \"$flipped/$name.m002\" est endommagée" "$err" || fail "--check of a flipped byte said: $(cat "$err")"
[ "$(dir_snapshot "$flipped")" = "$before" ] || fail "--check wrote in the set's folder"
# Without a checksum file only the names and sizes are checked.
rm "$flipped/$name.sha256"
cli --check "$flipped/$name.m001"
expect_status 0 "--check without a checksum file"
grep -q "^Les 3 divisions ont les noms et les tailles d'un ensemble entier; sans fichier de sommes de contrôle, leur contenu n'a pas pu être vérifié\.$" "$out" ||
  fail "--check without a checksum file printed: $(cat "$out")"

# A join into another folder: the file back, byte for byte; the pieces
# stay unless --delete-pieces.
rebuilt="$E2E_TMP/rebuilt"
mkdir -p "$rebuilt"
cli --join "$pieces/$name.m001" --to "$rebuilt" --yes
expect_status 0 "a join"
cmp -s "$rebuilt/$name" "$src" || fail "the join did not give the file back"
[ "$(piece_names "$pieces" "$name" | wc -l)" = 3 ] || fail "the join removed the pieces unasked"
grep -q "^L'opération de rassemblement finie avec succès!$" "$out" || fail "a join printed: $(cat "$out")"

# A question without a terminal: answered no, nothing written, --yes named.
before=$(dir_snapshot "$rebuilt")
cli --join "$pieces/$name.m001" --to "$rebuilt"
expect_status 1 "a question without a terminal"
grep -q 'EXISTE et sera remplacé' "$err" || fail "the question was not shown: $(cat "$err")"
grep -q -- '--yes répond Oui' "$err" || fail "no word of --yes: $(cat "$err")"
[ "$(dir_snapshot "$rebuilt")" = "$before" ] || fail "a question answered no wrote"
before=$(dir_snapshot "$thirds")
cli --split "$src" --size 100K --to "$thirds"
expect_status 1 "old pieces without a terminal"
grep -q 'En 3 parties... Continuer?' "$err" || fail "old pieces: $(cat "$err")"
[ "$(dir_snapshot "$thirds")" = "$before" ] || fail "old pieces were touched unasked"
cli --split "$src" --size 100K --to "$thirds" --yes
expect_status 0 "old pieces with --yes"
expect_same_pieces "$ref" "$thirds" "$name"
# --delete-pieces takes the offer: the pieces and their checksum file go.
cli --join "$thirds/$name.m001" --to "$rebuilt" --yes --delete-pieces
expect_status 0 "a join with --delete-pieces"
cmp -s "$rebuilt/$name" "$src" || fail "the join with --delete-pieces did not give the file back"
[ -z "$(ls -A "$thirds")" ] || fail "--delete-pieces left: $(ls -A "$thirds")"

# Misuses: status 2, a line on standard error, nothing written, no window.
for args in "--bogus" "--split $src" "--split $src --size 64Q" "--split $src --size 1M --pieces 3" \
  "--join $pieces/$name.m001 --size 1M" "--check $pieces/$name.m001 --to $work" \
  "--split $src --pieces 1000" "--yes" "$src extra" "--split $src --size 1M extra" \
  "--split $src --size 1.5o" "--size"; do
  before=$(dir_snapshot "$work")
  # shellcheck disable=SC2086 # the words of each case
  cli $args
  expect_status 2 "morcelix $args"
  grep -q '^morcelix: ' "$err" || fail "morcelix $args: no message: $(cat "$err")"
  [ "$(dir_snapshot "$work")" = "$before" ] || fail "morcelix $args wrote"
done
# With a display, an unknown option opens no window either.
start_app --bogus
[ "$(wait_exit)" = 2 ] || fail "--bogus under X: not status 2"
if xdotool search --name 'Morcelix' >/dev/null 2>&1 || box_shown; then fail "--bogus opened a window"; fi
grep -q 'option inconnue' "$E2E_TMP/app.out" || fail "--bogus under X said: $(cat "$E2E_TMP/app.out")"

# The stop signals during a split: held once piece 2 is there and the last
# one not yet, then signalled; nothing of the run is left.
big="$work/grand.img"
head -c 64000000 /dev/urandom >"$big"
for sig in INT TERM HUP; do
  case $sig in INT) expected=130 ;; TERM) expected=143 ;; HUP) expected=129 ;; esac
  before=$(dir_snapshot "$work")
  held=""
  for attempt in 1 2 3; do
    start_app --split "$big" --size 1M --yes
    wait_file_now "$big.m002"
    freeze_app
    if [ ! -e "$big.m062" ] && app_running; then held=1; break; fi
    thaw_app
    wait_exit >/dev/null
    rm -f "$big".m[0-9][0-9][0-9] "$big.sha256"
  done
  [ -n "$held" ] || fail "SIG$sig: the split was over before it could be held"
  kill -"$sig" "$(cat "$E2E_TMP/app.pid")"
  thaw_app
  [ "$(wait_exit)" = "$expected" ] || fail "SIG$sig during a split: status $(cat "$E2E_TMP/status"), not $expected"
  [ "$(dir_snapshot "$work")" = "$before" ] || fail "SIG$sig during a split left: $(ls -A "$work")"
  grep -q 'La division a été arrêtée' "$E2E_TMP/app.out" || fail "SIG$sig: $(cat "$E2E_TMP/app.out")"
done

# During a join over an old file: the old file as it was, nothing hidden left.
set_dir="$E2E_TMP/grand"
mkdir -p "$set_dir"
gnu_split 1000000 "$big" "$set_dir"
old="$set_dir/grand.img"
for sig in INT TERM; do
  case $sig in INT) expected=130 ;; TERM) expected=143 ;; esac
  printf 'le fichier que le rassemblement devait remplacer' >"$old"
  cp "$old" "$E2E_TMP/old"
  held=""
  for attempt in 1 2 3; do
    start_app --join "$set_dir/grand.img.m001" --yes
    wait_open_file "$set_dir/#"
    freeze_app
    if app_running && cmp -s "$old" "$E2E_TMP/old"; then held=1; break; fi
    thaw_app
    wait_exit >/dev/null
    cp "$E2E_TMP/old" "$old"
  done
  [ -n "$held" ] || fail "SIG$sig: the join was over before it could be held"
  kill -"$sig" "$(cat "$E2E_TMP/app.pid")"
  thaw_app
  [ "$(wait_exit)" = "$expected" ] || fail "SIG$sig during a join: status $(cat "$E2E_TMP/status"), not $expected"
  cmp -s "$old" "$E2E_TMP/old" || fail "SIG$sig during a join changed the file it was to replace"
  [ -z "$(ls -A "$set_dir" | grep '^\.')" ] || fail "SIG$sig during a join left a hidden file"
done

# Under a pseudo-terminal: the progress line, redrawn in place and cleared;
# none when standard error is no terminal, or with --quiet.
tty_out="$E2E_TMP/tty"
rm -f "$big".m[0-9][0-9][0-9] "$big.sha256"
env -u DISPLAY script -qc "$MORCELIX --split '$big' --size 1M --yes" /dev/null </dev/null >"$tty_out" ||
  fail "the split under a terminal failed: $(cat "$tty_out")"
grep -qa $'\r[0-9]* % — grand.img.m0[0-9][0-9] — [0-9.]* [KMO][a-z]* sur 61.04 Mo' "$tty_out" ||
  fail "no progress line under a terminal: $(tr '\r' '\n' <"$tty_out" | head -n 5)"
grep -qa $'\r\033\\[K' "$tty_out" || fail "the progress line is not cleared"
grep -qa 'en 62 parties réussie avec succès' "$tty_out" || fail "no result under a terminal"
rm -f "$big".m[0-9][0-9][0-9] "$big.sha256"
cli --split "$big" --size 1M --yes
expect_status 0 "the split without a terminal"
if grep -qa $'\r' "$err" "$out"; then fail "a progress line without a terminal"; fi
rm -f "$big".m[0-9][0-9][0-9] "$big.sha256"
env -u DISPLAY script -qc "$MORCELIX --split '$big' --size 1M --yes --quiet" /dev/null </dev/null >"$tty_out"
[ ! -s "$tty_out" ] || fail "--quiet printed under a terminal: $(tr '\r' '\n' <"$tty_out" | head -n 3)"
# A question on the terminal: the answer o goes on, a bare Return is no.
rm -f "$big".m[0-9][0-9][0-9] "$big.sha256"
printf '\n' | env -u DISPLAY script -qc "$MORCELIX --split '$big' --size 10M" /dev/null >"$tty_out" || true
grep -qa 'Continuer? \[o/N\]' "$tty_out" || fail "no question on the terminal: $(cat "$tty_out")"
[ -z "$(piece_names "$work" grand.img)" ] || fail "a bare Return split the file"
printf 'o\n' | env -u DISPLAY script -qc "$MORCELIX --split '$big' --size 10M" /dev/null >"$tty_out"
[ "$(piece_names "$work" grand.img | wc -l)" = 7 ] || fail "o on the terminal did not split: $(cat "$tty_out")"

echo "command line: all passed"
