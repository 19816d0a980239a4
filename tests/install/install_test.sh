#!/bin/bash
# Installs Morcelix into a temporary prefix and builds its Debian package,
# then checks that a desktop finds everything where it looks: the binary,
# the menu entry, the software centre's metadata, the type of first pieces,
# the icon and the manual pages (French and English), and that the uninstall takes it all away.
# The installed program is started once in a private X server to check that
# its window carries the icon and the class of its desktop entry. The
# package is built as README says, from a copy of the sources, and must
# satisfy lintian (when it is installed) but for what README explains.
#
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -u

src=${1:?source folder}
build=${2:?build folder}
tmp=$(mktemp -d /tmp/morcelix-install-XXXXXX)
app_pid=""
xvfb_pid=""
# The installs below write the build folder's list of installed files: the
# user's own list (of an install into ~/.local, say) is put back at the end.
manifest=$build/install_manifest.txt
[ -f "$manifest" ] && cp -p "$manifest" "$tmp/manifest.user"
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  if [ -f "$tmp/manifest.user" ]; then cp -p "$tmp/manifest.user" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
need_file() {
  [ -f "$1" ] || fail "missing $1"
}

sizes="16 22 24 32 48 64 128 256"
piece_type=application/x-morcelix-piece
app_id=example.morcelix.Morcelix
project_version=$(sed -n 's/^project(morcelix VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")

# The files of an installation, relative to its prefix.
installed_files() {
  echo bin/morcelix
  echo share/applications/$app_id.desktop
  echo share/metainfo/$app_id.metainfo.xml
  echo share/mime/packages/morcelix.xml
  for s in $sizes; do echo "share/icons/hicolor/${s}x${s}/apps/morcelix.png"; done
  echo share/icons/hicolor/scalable/apps/morcelix.svg
  echo share/man/man1/morcelix.1
  echo share/man/en/man1/morcelix.1
  echo share/bash-completion/completions/morcelix
  for po in "$src"/po/*.po; do echo "share/locale/$(basename "$po" .po)/LC_MESSAGES/morcelix.mo"; done
}

# The program at bin/morcelix of a prefix reads its English from there:
# LANGUAGE counts under C.UTF-8, which every system has, unlike plain C.
speaks_english() {
  local said
  head -c 1100000 /dev/zero >"$tmp/small.bin"
  said=$(env -u DISPLAY -u LC_ALL -u LC_MESSAGES LANG=C.UTF-8 LANGUAGE=en "$1/bin/morcelix" \
    --split "$tmp/small.bin" --size 2M 2>&1 || true)
  [ "$said" = "morcelix: This file is 1.05 MB: it fits in a single piece, so there is nothing to split." ] ||
    fail "$1/bin/morcelix under LANGUAGE=en said: $said"
}

# --- Install into a temporary prefix ---------------------------------------
prefix=$tmp/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log" >&2
  fail "cmake --install failed"
fi
for f in $(installed_files); do need_file "$prefix/$f"; done
[ -x "$prefix/bin/morcelix" ] || fail "bin/morcelix is not executable"
speaks_english "$prefix"
for f in applications/$app_id.desktop metainfo/$app_id.metainfo.xml; do
  cmp -s "$prefix/share/$f" "$src/data/${f#*/}" || fail "installed $f differs from data/${f#*/}"
done
cmp -s "$prefix/share/bash-completion/completions/morcelix" "$src/data/morcelix.bash-completion" ||
  fail "the installed completion differs from data/morcelix.bash-completion"
# It completes the options and, after --join, first pieces only.
completion_words=$(cd "$tmp" && touch film.avi film.avi.m001 && bash -c '
  . "$1"; COMP_WORDS=(morcelix --jo); COMP_CWORD=1; _morcelix; echo "${COMPREPLY[*]}"
  COMP_WORDS=(morcelix --join film); COMP_CWORD=2; _morcelix; echo "${COMPREPLY[*]}"' _ \
  "$prefix/share/bash-completion/completions/morcelix")
[ "$completion_words" = "$(printf '%s\n' --join film.avi.m001)" ] ||
  fail "the completion gives: $completion_words"

# Desktop entry: valid, and what the menu and the file managers read.
desktop=$prefix/share/applications/$app_id.desktop
if [ -f "$desktop" ]; then
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate has hints: $out"
  entry() { sed -n "s/^$1=//p" "$desktop"; }
  [ "$(entry Exec)" = "morcelix %f" ] || fail "Exec is '$(entry Exec)'"
  [ "$(entry Icon)" = "morcelix" ] || fail "Icon is '$(entry Icon)'"
  [ "$(entry Categories)" = "Utility;" ] || fail "Categories is '$(entry Categories)'"
  [ "$(entry MimeType)" = "$piece_type;" ] || fail "MimeType is '$(entry MimeType)'"
  [ "$(entry Name)" = "Morcelix" ] || fail "Name is '$(entry Name)'"
  # The program's windows have the class morcelix (checked below), which
  # is not the entry's name: this ties them to it.
  [ "$(entry StartupWMClass)" = "morcelix" ] || fail "StartupWMClass is '$(entry StartupWMClass)'"
  case "$(entry Comment)" in
    *morceaux*) ;;
    *) fail "Comment is not the French one: '$(entry Comment)'" ;;
  esac
  # The untranslated values are French, like the program's own texts; an
  # English desktop reads every shown value in English.
  for key in Name GenericName Comment Keywords; do
    [ -n "$(entry "$key")" ] || fail "the desktop entry has no $key"
    [ -n "$(entry "$key\[en\]")" ] || fail "the desktop entry has no $key[en]"
  done
  [ "$(entry 'Name\[en\]')" = Morcelix ] || fail "Name[en] is '$(entry 'Name\[en\]')'"
  case "$(entry 'Comment\[en\]')" in
    *pieces*) ;;
    *) fail "Comment[en] is not an English one: '$(entry 'Comment\[en\]')'" ;;
  esac
fi

# Type of first pieces: well formed, and a direct install refreshed the
# caches, so the desktop maps *.m001 (case-sensitively) to the type and the
# type to Morcelix.
mime_xml=$prefix/share/mime/packages/morcelix.xml
if [ -f "$mime_xml" ]; then
  xmllint --noout "$mime_xml" || fail "morcelix.xml is not well formed"
  grep -q "type=\"$piece_type\"" "$mime_xml" || fail "morcelix.xml does not define $piece_type"
fi
grep -qx "[0-9]*:$piece_type:\*\.m001:cs" "$prefix/share/mime/globs2" 2>/dev/null ||
  fail "share/mime/globs2 does not map *.m001 to $piece_type case-sensitively"
grep -qx "$piece_type=$app_id.desktop;" "$prefix/share/applications/mimeinfo.cache" 2>/dev/null ||
  fail "share/applications/mimeinfo.cache does not give $piece_type to $app_id.desktop"

# What README explains of the notes a checker (lintian, appstreamcli) gives:
# the tag names in backquotes in its packaging notes.
explained() {
  awk '/^### Packaging notes/ {on = 1; next} /^##/ {on = 0} on' "$src/README.md" | grep -qF "\`$1\`"
}

# appstream_notes OUTPUT: the notes in appstreamcli's report, "LEVEL TAG" a
# line.
appstream_notes() {
  sed -nE 's/^ *([EWIP]): [^ ]+ ([a-z0-9-]+).*/\1 \2/p' <<<"$1"
}

# check_notes CHECKER [LINT_OUTPUT] < NOTES: fails on an error or a warning
# among the notes ("LEVEL TAG" a line), and on any other note README does
# not explain; lintian's own line for the tag is quoted when its output is
# given.
check_notes() {
  local checker=$1 output=${2:-} level tag shown
  while read -r level tag; do
    [ -z "$tag" ] && continue
    shown="$level: $tag"
    [ -n "$output" ] && shown=$(grep -m 1 " $tag" "$output")
    case $level in
      E | W) fail "$checker: $shown" ;;
      *) explained "$tag" || fail "$checker's $shown is not explained in README's packaging notes" ;;
    esac
  done
}

# AppStream metadata: valid with no error or warning, every other note
# explained; and it speaks of this program as the other files name it.
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
if [ -f "$metainfo" ]; then
  report=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "appstreamcli validate fails: $report"
  check_notes appstreamcli <<<"$(appstream_notes "$report")"
  xml() { xmllint --xpath "$1" "$metainfo" 2>/dev/null; }
  [ "$(xml 'string(/component/id)')" = "$app_id" ] || fail "metainfo id is '$(xml 'string(/component/id)')'"
  [ "$(xml 'string(/component/launchable[@type="desktop-id"])')" = "$app_id.desktop" ] ||
    fail "metainfo launchable is '$(xml 'string(/component/launchable)')'"
  [ "$(xml 'string(/component/provides/binary)')" = morcelix ] || fail "metainfo provides no binary morcelix"
  [ "$(xml 'string(/component/provides/mediatype)')" = "$piece_type" ] || fail "metainfo provides no $piece_type"
  [ "$(xml 'string(/component/project_license)')" = GPL-3.0-or-later ] || fail "metainfo licence is '$(xml 'string(/component/project_license)')'"
  [ "$(xml 'string(/component/releases/release[1]/@version)')" = "$project_version" ] ||
    fail "metainfo's latest release is '$(xml 'string(/component/releases/release[1]/@version)')', not $project_version"
  for lang in "" fr; do
    for what in summary description/p; do
      if [ -z "$lang" ]; then path="/component/$what[not(@xml:lang)]"; else path="/component/$what[@xml:lang='$lang']"; fi
      [ -n "$(xml "string($path)")" ] || fail "metainfo has no ${lang:-English} $what"
    done
  done
  [ "$(xml 'count(/component/screenshots/screenshot)')" -ge 1 ] || fail "metainfo has no screenshot"
  # A software centre learns from it which languages the program speaks:
  # its gettext domain, whose texts are written in French.
  [ "$(xml 'string(/component/translation[@type="gettext"])')" = morcelix ] ||
    fail "metainfo names no gettext domain morcelix"
  [ "$(xml 'string(/component/translation/@source_locale)')" = fr ] ||
    fail "metainfo does not say the program's texts are written in French"
  [ "$(xml 'string(/component/content_rating/@type)')" = oars-1.1 ] || fail "metainfo has no content rating"
fi

# Icons: every size has its own drawing at that size.
for s in $sizes; do
  png=$prefix/share/icons/hicolor/${s}x${s}/apps/morcelix.png
  [ -f "$png" ] || continue
  got=$(identify -format '%wx%h %[channels]' "$png" 2>&1)
  [ "$got" = "${s}x${s} srgba" ] || fail "$png is '$got', not ${s}x${s} with transparency"
done
svg=$prefix/share/icons/hicolor/scalable/apps/morcelix.svg
[ -f "$svg" ] && { xmllint --noout "$svg" || fail "morcelix.svg is not well formed"; }

# Manual pages: the French one, in the program's language, where man looks
# when no page matches the reader's language, and the English one for an
# English reader. Each renders without a warning, says what a user looks
# for in its own language, and is the page man picks for that language.
man_dir=$prefix/share/man
man_pages="man1/morcelix.1:fr:morcelix.1 en/man1/morcelix.1:en:morcelix.en.1"
for page in $man_pages; do
  IFS=: read -r path lang data <<<"$page"
  man_page=$man_dir/$path
  [ -f "$man_page" ] || continue
  cmp -s "$man_page" "$src/data/$data" || fail "the installed $path differs from data/$data"
  warnings=$(groff -k -man -Tutf8 -ww -z "$man_page" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $path: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -l "$man_page" 2>"$tmp/man.err")
  [ -s "$tmp/man.err" ] && fail "man warns about $path: $(cat "$tmp/man.err")"
  # The line whatis and apropos show.
  whatis=$(LC_ALL=C.UTF-8 lexgrog "$man_page" 2>&1) || fail "lexgrog cannot read $path: $whatis"
  if [ "$lang" = fr ]; then
    wants=("NOM" "Mode division" "Mode rassemblement" "FICHIER EN ARGUMENT" "ÉTAT DE SORTIE" "VOIR AUSSI")
    summary="morcelix - découpe un fichier en morceaux numérotés et les rassemble"
  else
    wants=("NAME" "Split mode" "Join mode" "FILE ARGUMENT" "EXIT STATUS" "SEE ALSO")
    summary="morcelix - cut a file into numbered pieces and join them back"
  fi
  grep -qF "\"$summary\"" <<<"$whatis" || fail "lexgrog reads $path as: $whatis"
  for want in "${wants[@]}" "film.avi.m001" "film.avi.m999" ".fltk/Talvenor/Morcelix.prefs" \
    "cat film.avi.m[0-9][0-9][0-9] > film.avi"; do
    grep -qF -- "$want" <<<"$text" || fail "$path does not show '$want'"
  done
  # man finds the page through the prefix, as it would under /usr/local.
  found=$(MANPATH=$man_dir man -L "$lang" -w morcelix 2>&1)
  [ "$found" = "$man_page" ] || fail "man -L $lang morcelix finds '$found', not $path"
done
# The two pages are one page in two languages: the same sections,
# paragraphs, options and examples, in the same order.
outline() {
  awk '/^\.(SH|SS|TP|IP|PP|EX|EE)( |$)/ { print $1 }
       /^\.BI? \\-\\-[a-z]/ { print $1, $2 }' "$1"
}
fr_page=$man_dir/man1/morcelix.1
en_page=$man_dir/en/man1/morcelix.1
if [ -f "$fr_page" ] && [ -f "$en_page" ]; then
  drift=$(diff <(outline "$fr_page") <(outline "$en_page"))
  [ -z "$drift" ] || fail "the English manual page does not follow the French one: $(head -n 6 <<<"$drift")"
fi

# The uninstall removes every installed file, and the caches it refreshes
# no longer know the type of first pieces.
if ! cmake --build "$build" --target uninstall >"$tmp/uninstall.log" 2>&1; then
  cat "$tmp/uninstall.log" >&2
  fail "the uninstall failed"
fi
for f in $(installed_files); do
  [ -e "$prefix/$f" ] && fail "the uninstall left $f"
done
grep -q "$piece_type" "$prefix/share/mime/globs2" 2>/dev/null && fail "share/mime/globs2 still knows $piece_type after the uninstall"
grep -q "$app_id" "$prefix/share/applications/mimeinfo.cache" 2>/dev/null &&
  fail "share/applications/mimeinfo.cache still names $app_id.desktop after the uninstall"
# The installed program is needed once more below.
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || fail "cmake --install failed again"

# A staged install (as packagers do it) must not leave desktop caches behind.
stage=$tmp/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$tmp/stage.log" 2>&1 ||
  fail "staged install failed: $(cat "$tmp/stage.log")"
need_file "$stage/usr/bin/morcelix"
for cache in share/mime/mime.cache share/mime/globs2 share/applications/mimeinfo.cache \
  share/icons/hicolor/icon-theme.cache; do
  [ -e "$stage/usr/$cache" ] && fail "a staged install wrote $cache"
done

# --- The installed program's windows carry its icon and desktop class -------
# -noreset: else the server resets when xdotool, its only client yet,
# leaves, and a program that connects during the reset finds no display.
Xvfb -displayfd 5 -noreset -screen 0 1024x768x24 -nolisten tcp 5>"$tmp/display" >/dev/null 2>&1 &
xvfb_pid=$!
# Waits on states, for up to 30 s each: enough on a loaded machine.
start=$SECONDS
while [ ! -s "$tmp/display" ] && kill -0 "$xvfb_pid" 2>/dev/null && [ $((SECONDS - start)) -le 30 ]; do sleep 0.05; done
if [ -s "$tmp/display" ]; then
  mkdir -p "$tmp/home"
  DISPLAY=":$(cat "$tmp/display")" HOME=$tmp/home "$prefix/bin/morcelix" >/dev/null 2>&1 &
  app_pid=$!
  win=""
  start=$SECONDS
  while [ $((SECONDS - start)) -le 30 ]; do
    win=$(DISPLAY=":$(cat "$tmp/display")" xdotool search --onlyvisible --name '^Morcelix 3\.2$' 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    sleep 0.05
  done
  if [ -z "$win" ]; then
    fail "the installed program shows no window 'Morcelix 3.2'"
  else
    props=$(DISPLAY=":$(cat "$tmp/display")" xprop -id "$win" WM_CLASS _NET_WM_ICON)
    # The class the desktop matches the window with (the entry's
    # StartupWMClass).
    grep -qF 'WM_CLASS(STRING) = "morcelix", "Morcelix"' <<<"$props" ||
      fail "window class is not morcelix: $(grep WM_CLASS <<<"$props")"
    for s in 16 32 48 64; do
      grep -qF "Icon ($s x $s)" <<<"$props" || fail "the window has no $s x $s icon"
    done
  fi
  kill "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  app_pid=""
else
  fail "Xvfb did not start"
fi

# --- Debian package ----------------------------------------------------------
# Built as README says, in a copy of the sources (the build writes next to
# them and into debian/).
pkgsrc=$tmp/pkg/morcelix
mkdir -p "$pkgsrc"
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$pkgsrc" 2>/dev/null)
else
  tar -C "$src" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$pkgsrc" -xf -
fi
readme_build=$(sed -n 's/^    \(dpkg-buildpackage [^#]*\).*/\1/p' "$src/README.md" | head -n 1)
[ -n "$readme_build" ] || fail "README gives no dpkg-buildpackage command"
if ! (cd "$pkgsrc" && DEB_BUILD_OPTIONS="parallel=${CMAKE_BUILD_PARALLEL_LEVEL:-4}" sh -c "$readme_build") >"$tmp/deb.log" 2>&1; then
  tail -n 40 "$tmp/deb.log" >&2
  fail "$readme_build failed"
fi
deb=$(ls "$tmp"/pkg/morcelix_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
  fail "$readme_build made no morcelix_*.deb"
else
  [ "$(dpkg-deb -f "$deb" Package)" = morcelix ] || fail "package name is '$(dpkg-deb -f "$deb" Package)'"
  version=$(dpkg-deb -f "$deb" Version)
  changelog_version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
  [ "$version" = "$changelog_version" ] || fail "package version is '$version', debian/changelog's '$changelog_version'"
  [ "${version%-*}" = "$project_version" ] || fail "package version is '$version', the project's is '$project_version'"
  [ "${version##*-}" != "$version" ] || fail "package version '$version' has no Debian revision"
  [ "$(basename "$deb")" = "morcelix_${version}_$(dpkg --print-architecture).deb" ] || fail "package file is $(basename "$deb")"
  depends=$(dpkg-deb -f "$deb" Depends)
  grep -qE '(^|, )libfltk1\.3( |,|$)' <<<"$depends" || fail "the package does not depend on libfltk1.3: '$depends'"

  dpkg-deb -x "$deb" "$tmp/unpacked"
  bin=$tmp/unpacked/usr/bin/morcelix
  speaks_english "$tmp/unpacked/usr"

  # Every library package the binary needs is among the dependencies, at a
  # version no older than the one its symbols require.
  mkdir -p "$tmp/shlibs/debian"
  printf 'Source: morcelix\n\nPackage: morcelix\nArchitecture: any\n' >"$tmp/shlibs/debian/control"
  needed=$(cd "$tmp/shlibs" && dpkg-shlibdeps -O "$bin" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
  [ -n "$needed" ] || fail "dpkg-shlibdeps found nothing for the packaged binary"
  IFS=',' read -ra wanted <<<"$needed"
  for w in "${wanted[@]}"; do
    w=${w# }
    pkg=${w%% *}
    min=$(sed -n 's/.*(>= \(.*\))/\1/p' <<<"$w")
    # The version the package asks for: "any" when it names no version.
    have=$(tr ',' '\n' <<<"$depends" | awk -v p="$pkg" '
      { sub(/^ +/, ""); split($0, word, " ") }
      word[1] == p { if (match($0, /\(>= [^)]*\)/)) print substr($0, RSTART + 4, RLENGTH - 5); else print "any"; exit }')
    if [ -z "$have" ]; then
      fail "the package does not depend on $pkg, which the binary needs ($w)"
    elif [ -n "$min" ] && { [ "$have" = any ] || ! dpkg --compare-versions "$have" ge "$min"; }; then
      fail "the package asks for $pkg '$have', the binary needs $w"
    fi
  done

  # A stripped binary built with the hardening flags: position independent,
  # bound at start and its relocations read-only, a stack protector, and
  # the fortified forms of the C library's functions.
  if [ -f "$bin" ]; then
    readelf -S "$bin" | grep -qE '\.(symtab|debug_info)( |$)' && fail "the packaged binary is not stripped"
    readelf -h "$bin" | grep -q 'Type: *DYN' || fail "the packaged binary is not position independent"
    readelf -d "$bin" | grep -qE 'FLAGS_1.*PIE' || fail "the packaged binary is not a PIE"
    readelf -d "$bin" | grep -qE '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' || fail "the packaged binary is not bound now"
    readelf -lW "$bin" | grep -q GNU_RELRO || fail "the packaged binary has no read-only relocations"
    readelf --dyn-syms -W "$bin" | grep -q '__stack_chk_fail' || fail "the packaged binary has no stack protector"
    readelf --dyn-syms -W "$bin" | grep -qE '__[a-z]+_chk@' || fail "the packaged binary uses no fortified function"
    grep -qaF "2024-2026 Les développeurs de Morcelix" "$bin" || fail "the packaged binary shows no licence notice"
  fi

  listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
  for f in $(installed_files | sed 's|^share/man/.*/morcelix\.1$|&.gz|') \
    share/doc/morcelix/copyright share/doc/morcelix/changelog.Debian.gz; do
    grep -qx "\./usr/$f" <<<"$listing" || fail "the package lacks /usr/$f"
  done
  grep -E 'mime\.cache|/mime/globs|mimeinfo\.cache|icon-theme\.cache' <<<"$listing" &&
    fail "the package carries desktop cache files"
  perms=$(dpkg-deb -c "$deb" | awk '$NF == "./usr/bin/morcelix" {print $1}')
  [ "$perms" = "-rwxr-xr-x" ] || fail "/usr/bin/morcelix in the package is '$perms'"
  owners=$(dpkg-deb -c "$deb" | awk '{print $2}' | sort -u)
  [ "$owners" = "root/root" ] || fail "package files are owned by '$owners'"

  # The files in the package are the project's own.
  for f in $app_id.desktop:share/applications/$app_id.desktop \
    $app_id.metainfo.xml:share/metainfo/$app_id.metainfo.xml \
    morcelix.xml:share/mime/packages/morcelix.xml \
    icons/48x48/morcelix.png:share/icons/hicolor/48x48/apps/morcelix.png; do
    cmp -s "$src/data/${f%%:*}" "$tmp/unpacked/usr/${f#*:}" || fail "/usr/${f#*:} in the package differs from data/${f%%:*}"
  done
  for page in $man_pages; do
    IFS=: read -r path lang data <<<"$page"
    gzip -dc "$tmp/unpacked/usr/share/man/$path.gz" 2>/dev/null | cmp -s - "$src/data/$data" ||
      fail "/usr/share/man/$path.gz in the package is not data/$data compressed"
  done
  desktop-file-validate "$tmp/unpacked/usr/share/applications/$app_id.desktop" ||
    fail "the packaged desktop entry does not validate"
  # The desktop entry and the metadata together, as a software centre's
  # indexer reads them.
  report=$(appstreamcli validate-tree --no-net --pedantic "$tmp/unpacked" 2>&1) || fail "appstreamcli validate-tree fails: $report"
  check_notes "appstreamcli validate-tree" <<<"$(appstream_notes "$report")"

  # The copyright file: machine-readable, the project's licence, the
  # years and holder the about window shows.
  copyright=$tmp/unpacked/usr/share/doc/morcelix/copyright
  if [ -f "$copyright" ]; then
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
      fail "the copyright file is not in the machine-readable format"
    grep -qx 'License: GPL-3+' "$copyright" || fail "the copyright file names no GPL-3+ licence"
    grep -qx 'Copyright: 2024-2026 Les développeurs de Morcelix' "$copyright" ||
      fail "the copyright file does not name 2024-2026 Les développeurs de Morcelix"
  fi

  # lintian, at every level: no error, no warning, and every other note
  # explained in README's packaging notes.
  if command -v lintian >/dev/null 2>&1; then
    changes=$(ls "$tmp"/pkg/morcelix_*.changes | head -n 1)
    lintian -EvIL +pedantic "$changes" >"$tmp/lintian.out" 2>"$tmp/lintian.err"
    status=$?
    # 1 says it found errors, which the lines below report; 2 and more, that it failed.
    [ "$status" -le 1 ] || fail "lintian could not check the package (status $status): $(cat "$tmp/lintian.err")"
    check_notes lintian "$tmp/lintian.out" <<<"$(sed -nE 's/^([EWIPX]): [^ ]+: ([a-z0-9-]+).*/\1 \2/p' "$tmp/lintian.out" | sort -u)"
  else
    echo "lintian is not installed: the package is not checked with it" >&2
  fi
fi

# The licence at the root of the sources is the full GPL, version 3.
grep -q '^ *GNU GENERAL PUBLIC LICENSE$' "$src/LICENSE" 2>/dev/null && grep -q '^ *Version 3, 29 June 2007$' "$src/LICENSE" ||
  fail "LICENSE is not the GNU General Public License, version 3"
if [ -f /usr/share/common-licenses/GPL-3 ]; then
  cmp -s "$src/LICENSE" /usr/share/common-licenses/GPL-3 || fail "LICENSE differs from /usr/share/common-licenses/GPL-3"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install and package: all checks passed"
