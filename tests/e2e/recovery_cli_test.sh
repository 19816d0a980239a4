#!/bin/bash
# The recovery files on the command line: --recovery N and P% with
# --split (the par2 tool accepts what they write), --check saying what
# they could rebuild, --repair rebuilding lost and damaged pieces in
# place, and the misuses.
. "$E2E_LIB"

work="$E2E_TMP/reparation"
mkdir -p "$work"
src="$work/film.avi"
head -c 1000003 /dev/urandom >"$src"
out="$E2E_TMP/out" err="$E2E_TMP/err"

cli() {
  status=0
  env -u DISPLAY "$MORCELIX" "$@" </dev/null >"$out" 2>"$err" || status=$?
}
expect_status() {
  [ "$status" = "$1" ] || fail "$2: status $status, not $1; printed: $(cat "$out" "$err")"
}

# 11 pieces: --recovery 2 writes the index and volumes of 1 and 1 slices,
# 10% two as well (rounded up), and the tool accepts both.
for asked in 2 10%; do
  rm -f "$work"/film.avi.*
  cli --split "$src" --size 100000 --recovery "$asked" --yes
  expect_status 0 "a split with --recovery $asked"
  [ "$(cd "$work" && ls film.avi*.par2 | tr '\n' ' ')" = "film.avi.par2 film.avi.vol00+01.par2 film.avi.vol01+01.par2 " ] ||
    fail "--recovery $asked wrote: $(cd "$work" && ls)"
  (cd "$work" && par2 verify -q -q film.avi.par2 >/dev/null) || fail "par2 refuses the files of --recovery $asked"
done

# --check of a sound set says what the recovery files could rebuild.
cli --check "$work/film.avi.m001"
expect_status 0 "--check of a sound set"
grep -q "Les fichiers de réparation de ces divisions permettent d'en refaire 2, perdues ou endommagées." "$out" ||
  fail "--check printed: $(cat "$out")"

# A piece lost, another damaged: --check names them and fails; --repair
# rebuilds both in place, byte for byte.
cp "$work/film.avi.m011" "$E2E_TMP/m011"
cp "$work/film.avi.m004" "$E2E_TMP/m004"
rm "$work/film.avi.m011"
printf 'XYZ' | dd of="$work/film.avi.m004" bs=1 seek=500 conv=notrunc 2>/dev/null
cli --check "$work/film.avi.m001"
expect_status 1 "--check of a damaged set"
grep -q "film.avi.m004\" (endommagée)" "$err" && grep -q "film.avi.m011\" (manquante)" "$err" ||
  fail "--check of a damaged set printed: $(cat "$err")"
cli --repair "$work/film.avi.m001"
expect_status 1 "--repair without --yes nor a terminal"
cmp -s "$E2E_TMP/m004" "$work/film.avi.m004" && fail "--repair answered No and wrote all the same"
cli --repair "$work/film.avi.m001" --yes
expect_status 0 "--repair --yes"
cmp -s "$E2E_TMP/m011" "$work/film.avi.m011" || fail "--repair did not rebuild the last piece"
cmp -s "$E2E_TMP/m004" "$work/film.avi.m004" || fail "--repair did not rebuild the damaged piece"
(cd "$work" && sha256sum --quiet --strict -c film.avi.sha256) || fail "the repaired set fails its sums"
[ -z "$(cd "$work" && ls -A | grep '^\.morcelix-')" ] || fail "--repair left a temporary file"

# Misuses: a value that is no count nor percentage, --recovery without
# --split, --to with --repair.
for args in "--split $src --size 100000 --recovery 0" "--split $src --size 100000 --recovery 101%" \
  "--split $src --size 100000 --recovery x" "--join $work/film.avi.m001 --recovery 1" \
  "--repair $work/film.avi.m001 --to $work"; do
  # shellcheck disable=SC2086
  cli $args
  expect_status 2 "$args"
done
echo "recovery files on the command line: all passed"
