#!/bin/bash
# The language of the texts is chosen from the environment as for any
# program: LANGUAGE first (but not under the C locale), then LC_ALL,
# LC_MESSAGES, LANG. French is the default; the numbers keep their point
# in every language. Seen on the command line, without a display: a file
# smaller than one piece is refused with its size; and in the answers a
# question on the terminal takes.
set -eu
: "${MORCELIX:?MORCELIX must name the morcelix binary}"
. "$(dirname "$E2E_LIB")/locales.sh"

tmp=$(mktemp -d /tmp/morcelix-language-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
make_locales "$tmp/locales" en_US.UTF-8 fr_FR.UTF-8
head -c 1100000 /dev/zero >"$tmp/small.bin"

french="morcelix: Après le calcul, la taille de ce fichier est de 1.05 Mo. Elle ne dépasse même pas une division."
english="morcelix: This file is 1.05 MB: it fits in a single piece, so there is nothing to split."

# what the environment holds | the language expected
cases=(
  "|fr"
  "LANG=en_US.UTF-8|en"
  "LANG=C|fr"
  "LANG=fr_FR.UTF-8|fr"
  "LANG=fr_FR.UTF-8 LANGUAGE=en|en"
  "LANG=fr_FR.UTF-8 LC_MESSAGES=en_US.UTF-8|en"
  "LANG=en_US.UTF-8 LC_MESSAGES=fr_FR.UTF-8|fr"
  "LC_ALL=fr_FR.UTF-8 LC_MESSAGES=en_US.UTF-8|fr"
  "LC_ALL=en_US.UTF-8 LANG=fr_FR.UTF-8|en"
  "LC_ALL=C LANGUAGE=en|fr"
  "LANG=C LANGUAGE=en|fr"
)
failed=0
for case in "${cases[@]}"; do
  settings=${case%|*} want=${case##*|}
  expected=$french
  [ "$want" = en ] && expected=$english
  # shellcheck disable=SC2086 # one word a setting
  said=$(env -u DISPLAY -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG $settings \
    "$MORCELIX" --split "$tmp/small.bin" --size 2M 2>&1 >/dev/null || true)
  if [ "$said" != "$expected" ]; then
    echo "FAIL: with '$settings' the program said: $said" >&2
    failed=1
  fi
done
[ -z "$(ls "$tmp" | grep -v '^small.bin$\|^locales$')" ] || { echo "FAIL: a refused split wrote: $(ls "$tmp")" >&2; exit 1; }

# A question on the terminal takes the answers of its language: English
# asks [y/N] and goes on with y, not with the French o.
head -c 3000000 /dev/zero >"$tmp/big.bin"
# language | the prompt | an answer | whether it splits
answers=(
  "C|Continuer? [o/N]|o|yes"
  "C|Continuer? [o/N]|oui|yes"
  "C|Continuer? [o/N]|n|no"
  "en_US.UTF-8|Continue? [y/N]|y|yes"
  "en_US.UTF-8|Continue? [y/N]|Yes|yes"
  "en_US.UTF-8|Continue? [y/N]|o|no"
  "en_US.UTF-8|Continue? [y/N]|oui|no"
)
for case in "${answers[@]}"; do
  IFS='|' read -r lang prompt answer splits <<<"$case"
  rm -f "$tmp/big.bin".m[0-9][0-9][0-9] "$tmp/big.bin.sha256"
  printf '%s\n' "$answer" | env -u DISPLAY -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG="$lang" \
    script -qc "$MORCELIX --split '$tmp/big.bin' --size 1M" /dev/null >"$tmp/tty" || true
  if ! grep -qaF "$prompt" "$tmp/tty"; then
    echo "FAIL: $lang: no '$prompt' on the terminal: $(cat "$tmp/tty")" >&2
    failed=1
  fi
  made=no
  [ -e "$tmp/big.bin.m003" ] && made=yes
  if [ "$made" != "$splits" ]; then
    echo "FAIL: $lang: the answer '$answer' split: $made" >&2
    failed=1
  fi
done
[ "$failed" = 0 ] || exit 1
echo "language choice: all passed"
