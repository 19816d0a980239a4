#!/bin/bash
# The window in the user's language: under LANG=en_US.UTF-8 the main
# window's labels, the units, a warning, the questions and the success
# boxes of a split and of a join read in English; under LANG=C they read
# exactly as they always have, in French. What the windows show is read as
# they draw it (draw_log.c, preloaded into the program).
. "$E2E_LIB"
. "$(dirname "$E2E_LIB")/locales.sh"
: "${DRAW_LOG_LIB:?DRAW_LOG_LIB must name the draw_log library}"

make_locales "$E2E_TMP/locales" en_US.UTF-8
work="$E2E_TMP/work"
mkdir -p "$work"
name="film.avi"
head -c 3000000 /dev/urandom >"$work/$name"
cp "$work/$name" "$E2E_TMP/original"

DRAWN=""
# Starts the program under the language given, its drawings logged anew.
start_in() {
  local lang=$1
  shift
  DRAWN="$E2E_TMP/drawn.$RANDOM"
  : >"$DRAWN"
  export LANG=$lang DRAW_LOG=$DRAWN LD_PRELOAD=$DRAW_LOG_LIB
  unset LANGUAGE LC_ALL LC_MESSAGES
  start_journey "$@"
  unset LD_PRELOAD DRAW_LOG
}

# Waits until a window has drawn this line of text, whole.
wait_drawn() {
  local start=$SECONDS
  while still_waiting "$start"; do
    grep -qxF -- "$1" "$DRAWN" && return 0
    app_running || break
    sleep 0.05
  done
  fail "never drawn: '$1'; drawn: $(sort -u "$DRAWN" | tr '\n' '|')"
}

never_drawn() {
  if grep -qxF -- "$1" "$DRAWN"; then fail "drawn: '$1'"; fi
}

# The next box, once it shows the given lines, answered with a key.
answer_shown() {
  local key=$1 line
  shift
  LAST_BOX=$(wait_next_box "$LAST_BOX")
  for line in "$@"; do wait_drawn "$line"; done
  key_to "$LAST_BOX" "$key"
}

# journey LANG: the labels, a warning, a split and a join, with the texts
# of that language (the arrays below, set by the caller) and the letters of
# its buttons' shortcuts.
journey() {
  local lang=$1 main
  rm -f "$work/$name".m[0-9][0-9][0-9] "$work/$name.sha256"

  # No file yet: the labels, then the split warns that none is chosen.
  start_in "$lang"
  main=$(wait_window '^Morcelix 3\.2$')
  for line in "${labels[@]}"; do wait_drawn "$line"; done
  for line in "${not_shown[@]}"; do never_drawn "$line"; done
  key_to "$main" "$split_key"
  answer_shown Return "$no_file"
  key_to "$main" alt+q
  [ "$(wait_exit)" = 0 ] || fail "$lang: not status 0 after the warning"

  # The split of the file named on the command line: its size in the
  # language's unit, the question with its buttons, the success.
  start_in "$lang" "$work/$name"
  main=$(wait_window '^Morcelix 3\.2$')
  wait_drawn "$size"
  key_to "$main" "$split_key"
  answer_shown Return "$split_question" "$yes" "$no"
  answer_shown Return "$split_done"
  wait_drawn "$cancel"
  key_to "$main" alt+q
  [ "$(wait_exit)" = 0 ] || fail "$lang: not status 0 after the split"
  [ -e "$work/$name.m003" ] && [ ! -e "$work/$name.m004" ] || fail "$lang: not 3 pieces"

  # The join of those pieces over the original: the question, the success
  # with its check, and the offer to delete the pieces, answered no.
  start_in "$lang" "$work/$name.m001"
  main=$(wait_window '^Morcelix 3\.2$')
  wait_drawn "$join_label"
  key_to "$main" "$join_key"
  answer_shown Return "$join_question" "$replaced"
  answer_shown Return "$join_done" "$join_checked"
  answer_shown Escape "$delete_offer"
  wait_window_gone "$LAST_BOX"
  key_to "$main" alt+q
  [ "$(wait_exit)" = 0 ] || fail "$lang: not status 0 after the join"
  cmp -s "$work/$name" "$E2E_TMP/original" || fail "$lang: the rebuilt file differs"
  [ -e "$work/$name.m001" ] || fail "$lang: a no to the deletion removed the pieces"
}

labels=("File to split:" "Folder for the pieces:" "Size of a piece:" "Join pieces" "Split" "Quit"
  "About" "MB")
not_shown=("Fichier à diviser:" "Rassembler des divisions" "Diviser" "Quitter")
split_key=alt+s join_key=alt+j
no_file="You must select a file first."
size="2.86 MB"
split_question="You are about to split the file:"
yes=Yes no=No
split_done="was split into 3 pieces successfully!"
cancel=Cancel
join_label="Join"
join_question="You are about to join 3 pieces into:"
replaced="This file EXISTS and will be replaced by the contents of the pieces."
join_done="The join finished successfully!"
join_checked="The 3 pieces were checked against their SHA-256 checksums."
delete_offer="Do you want to delete the pieces from m001 to m003"
journey en_US.UTF-8

labels=("Fichier à diviser:" "Chemin des divisions:" "Taille d'une division:"
  "Rassembler des divisions" "Diviser" "Quitter" "A propos" "Mo")
not_shown=("File to split:" "Join pieces" "Split" "Quit")
split_key=alt+d join_key=alt+r
no_file="Vous devez avant tout sélectionner un fichier..."
size="2.86 Mo"
split_question="Vous êtes sur le point de diviser le fichier:"
yes=Oui no=Non
split_done="en 3 parties réussie avec succès !"
cancel=Annuler
join_label="Rassembler"
join_question="Vous êtes sur le point de rassembler 3 fichiers dans:"
replaced="Ce fichier EXISTE et sera remplacé par le contenu des divisions."
join_done="L'opération de rassemblement finie avec succès!"
join_checked="Les 3 divisions ont été vérifiées avec leurs sommes de contrôle SHA-256."
delete_offer="voulez vous supprimer les fichiers des divisions de m001 à m003"
journey C

echo "language: all passed"
