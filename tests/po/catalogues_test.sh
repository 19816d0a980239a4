#!/bin/bash
# Every translation under po/ is whole and current: merged with the
# template of today's sources, it compiles with msgfmt --check and has no
# untranslated message, no fuzzy one and none the sources no longer have.
#     catalogues_test.sh SOURCE_DIR BUILD_DIR
set -eu
source_dir=$1 build_dir=$2
pot="$build_dir/po/morcelix.pot"
[ -s "$pot" ] || { echo "FAIL: no template $pot: build first" >&2; exit 1; }
tmp=$(mktemp -d /tmp/morcelix-po-XXXXXX)
trap 'rm -rf "$tmp"' EXIT

failed=0 count=0
for po in "$source_dir"/po/*.po; do
  [ -e "$po" ] || continue
  count=$((count + 1))
  lang=$(basename "$po" .po)
  if ! msgfmt --check -o /dev/null "$po" 2>"$tmp/check"; then
    echo "FAIL: $lang: msgfmt --check: $(cat "$tmp/check")" >&2
    failed=1
    continue
  fi
  msgmerge --quiet --no-fuzzy-matching -o "$tmp/$lang.po" "$po" "$pot"
  msgfmt --check --statistics -o /dev/null "$tmp/$lang.po" 2>"$tmp/stats"
  stats=$(cat "$tmp/stats")
  fuzzy=$(grep -o '[0-9]* fuzzy' <<<"$stats" | cut -d' ' -f1 || true)
  untranslated=$(grep -o '[0-9]* untranslated' <<<"$stats" | cut -d' ' -f1 || true)
  obsolete=$(msgattrib --only-obsolete "$tmp/$lang.po" | grep -c '^#~ msgid' || true)
  if [ "${fuzzy:-0}" != 0 ] || [ "${untranslated:-0}" != 0 ] || [ "$obsolete" != 0 ]; then
    echo "FAIL: $lang: $stats; $obsolete no longer in the sources" >&2
    failed=1
  else
    echo "$lang: $stats"
  fi
done
[ "$count" -gt 0 ] || { echo "FAIL: no translation in $source_dir/po" >&2; exit 1; }
exit $failed
