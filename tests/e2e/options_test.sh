#!/bin/bash
# The real binary's options: --help and --version answer on standard output
# and end with status 0 without any display; "--" makes the next word a
# file name, even one that looks like an option.
. "$E2E_LIB"

# No display at all: anything that opened one would fail.
out="$E2E_TMP/out" err="$E2E_TMP/err"
status=0
env -u DISPLAY "$MORCELIX" --help >"$out" 2>"$err" || status=$?
[ "$status" = 0 ] || fail "--help: status $status: $(cat "$err")"
[ ! -s "$err" ] || fail "--help wrote on standard error: $(cat "$err")"
head -n 1 "$out" | grep -qx 'Utilisation: morcelix \[FICHIER\]' || fail "--help printed: $(cat "$out")"
grep -q -- '--version    affiche la version' "$out" || fail "--help does not name --version"

status=0
env -u DISPLAY "$MORCELIX" --version >"$out" 2>"$err" || status=$?
[ "$status" = 0 ] || fail "--version: status $status: $(cat "$err")"
[ "$(cat "$out")" = "Morcelix 3.2" ] || fail "--version printed: $(cat "$out")"
[ ! -s "$err" ] || fail "--version wrote on standard error: $(cat "$err")"

# With a display, still no window: the program has ended before one could
# be asked for.
status=0
"$MORCELIX" --help >"$out" 2>"$err" || status=$?
[ "$status" = 0 ] || fail "--help with a display: status $status"
if xdotool search --name 'Morcelix' >/dev/null 2>&1; then fail "--help opened a window"; fi

# "--" then a file named --help: the window opens with that file chosen
# for a split, and the store remembers it.
work="$E2E_TMP/options"
mkdir -p "$work"
head -c 3000 /dev/zero >"$work/--help"
cd "$work"
start_app -- --help
main=$(wait_window '^Morcelix 3\.2$')
if box_shown; then fail "-- --help: a warning for an existing file"; fi
key_to "$main" alt+q
[ "$(wait_exit)" = 0 ] || fail "-- --help: not status 0"
expect_stored Division/precedent_fichier "$work/--help"
expect_stored Division/precedent_chemin "$work"

# Without such a file, the warning names it, as for any missing file.
rm "$work/--help"
start_app -- --help
box=$(wait_box)
key_to "$box" Return
main=$(wait_window '^Morcelix 3\.2$')
key_to "$main" alt+q
[ "$(wait_exit)" = 0 ] || fail "-- --help missing: not status 0"

echo "options: all passed"
