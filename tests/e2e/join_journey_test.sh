#!/bin/bash
# A join as a user makes it: the first piece from the command line,
# "&Rassembler", yes to the confirmation, OK to the result, then the offer to
# delete the pieces, answered yes in one run and no in the next. The pieces
# come from GNU split, in a folder that does not hold the original: the
# rebuilt file goes there, under the original's own name.
. "$E2E_LIB"

pieces="$E2E_TMP/pièces reçues"
name="film été.avi"
rebuilt="$pieces/$name"
mkdir -p "$E2E_TMP/source" "$pieces"
# Four pieces of 1000000 bytes, the last one full.
head -c 4000000 /dev/urandom >"$E2E_TMP/source/$name"
make_pieces() {
  gnu_split 1000000 "$E2E_TMP/source/$name" "$pieces"
  [ "$(piece_names "$pieces" "$name" | tr '\n' ' ')" = "m001 m002 m003 m004 " ] ||
    fail "GNU split did not make four pieces"
}

# The join has ended once the last box is gone; nothing more may be asked.
expect_join_ended() {
  wait_window_gone "$LAST_BOX"
  wait_no_window '^Progression\.\.\.$'
  if box_shown; then fail "$1: a message box after the end of the join"; fi
}

expect_store() {
  expect_stored Division/precedent_fichier ""
  expect_stored Division/precedent_chemin ""
  expect_stored Rassemblement/precedent_fichier "$pieces/$name.m001"
  expect_stored Rassemblement/precedent_chemin "$pieces"
}

# First run: yes to the deletion; the pieces go, a word says so.
make_pieces
start_journey "$pieces/$name.m001"
main=$(wait_window '^Morcelix 3\.2$')
key_to "$main" alt+r
answer_next Return  # "Vous êtes sur le point de rassembler 4 fichiers dans: ..."
answer_next Return  # "L'opération de rassemblement finie avec succès!"
answer_next Return  # "voulez vous supprimer les fichiers des divisions de m001 à m004?"
answer_next Return  # "Les fichiers ont été supprimés avec succès!"
expect_join_ended "yes to the deletion"
cmp -s "$rebuilt" "$E2E_TMP/source/$name" || fail "the rebuilt file differs from the original"
[ -z "$(piece_names "$pieces" "$name")" ] || fail "pieces left after a yes to the deletion: $(piece_names "$pieces" "$name" | tr '\n' ' ')"
key_to "$main" alt+q
[ "$(wait_exit)" = 0 ] || fail "not status 0 after the first join"
expect_store

# Second run: the rebuilt file is there, longer and different, so the join
# must empty it; no to the deletion keeps every piece as it was.
make_pieces
head -c 5000000 /dev/urandom >"$rebuilt"
before=$(cd "$pieces" && find . -name "*.m0*" -printf '%P %s %T@ %i\n' | LC_ALL=C sort)
start_journey "$pieces/$name.m001"
main=$(wait_window '^Morcelix 3\.2$')
key_to "$main" alt+r
answer_next Return  # the confirmation, the file "EXISTE et sera remplacé"
answer_next Return  # the success
answer_next Escape  # the deletion: no, and nothing more is said
expect_join_ended "no to the deletion"
cmp -s "$rebuilt" "$E2E_TMP/source/$name" || fail "the file rebuilt over an old one differs from the original"
[ "$(cd "$pieces" && find . -name "*.m0*" -printf '%P %s %T@ %i\n' | LC_ALL=C sort)" = "$before" ] ||
  fail "a no to the deletion changed the pieces"
for ext in m001 m002 m003 m004; do
  cmp -s "$pieces/$name.$ext" "$E2E_TMP/source/$name" -i "0:$(( (10#${ext#m} - 1) * 1000000 ))" -n 1000000 ||
    fail "piece $ext changed"
done
key_to "$main" Escape
[ "$(wait_exit)" = 0 ] || fail "not status 0 after the second join"
expect_store

echo "join journey: all passed"
