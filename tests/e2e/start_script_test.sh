#!/bin/bash
# scripts/start.sh as a user runs it from a clone: it builds the program
# alone (no tests, no benchmark), then starts it with a file named from the
# folder the user is in, not from the clone.
. "$E2E_LIB"

src=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)
clone="$E2E_TMP/clone"
mkdir -p "$clone"
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$clone" 2>/dev/null) || true
else
  tar -C "$src" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$clone" -xf -
fi
[ -x "$clone/scripts/start.sh" ] || fail "no scripts/start.sh in the copy of the sources"

work="$E2E_TMP/mes films"
mkdir -p "$work"
head -c 3000 /dev/zero >"$work/film.avi"

cd "$work"
MORCELIX="$clone/scripts/start.sh" start_app film.avi
# The build comes first: wait for the program it makes (or for the script
# to end, which a failed build does).
start=$SECONDS
until [ -x "$clone/build/morcelix" ]; do
  app_running || fail "start.sh ended before the program was built (status $(cat "$E2E_TMP/status"))"
  [ $((SECONDS - start)) -lt 170 ] || fail "start.sh built no program in 170 s"
  sleep 0.2
done
main=$(wait_window '^Morcelix 3\.2$')

# Only the program was built.
grep -qx 'MORCELIX_TESTS:BOOL=OFF' "$clone/build/CMakeCache.txt" || fail "start.sh configured the tests"
[ -e "$clone/build/tests" ] && fail "start.sh built the tests"
[ -e "$clone/build/bench/morcelix_bench" ] && fail "start.sh built the benchmark"

# The file given was found from the user's folder: the program remembers
# it, as it does a file it opened.
key_to "$main" alt+q
[ "$(wait_exit)" = 0 ] || fail "not status 0 after start.sh film.avi"
expect_stored Division/precedent_fichier "$work/film.avi"
expect_stored Division/precedent_chemin "$work"

echo "start script: all passed"
