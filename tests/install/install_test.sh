#!/bin/bash
# Installs Morcelix into a temporary prefix and builds its Debian package,
# then checks that a desktop finds everything where it looks: the binary,
# the menu entry, the type of first pieces, the icon and the manual page.
# The installed program is started once in a private X server to check that
# its window carries the icon and the class of its desktop entry.
#
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -u

src=${1:?source folder}
build=${2:?build folder}
tmp=$(mktemp -d /tmp/morcelix-install-XXXXXX)
app_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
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

# The files of an installation, relative to its prefix.
installed_files() {
  echo bin/morcelix
  echo share/applications/morcelix.desktop
  echo share/mime/packages/morcelix.xml
  for s in $sizes; do echo "share/icons/hicolor/${s}x${s}/apps/morcelix.png"; done
  echo share/icons/hicolor/scalable/apps/morcelix.svg
  echo share/man/man1/morcelix.1
}

# --- Install into a temporary prefix ---------------------------------------
prefix=$tmp/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log" >&2
  fail "cmake --install failed"
fi
for f in $(installed_files); do need_file "$prefix/$f"; done
[ -x "$prefix/bin/morcelix" ] || fail "bin/morcelix is not executable"
cmp -s "$prefix/share/applications/morcelix.desktop" "$src/data/morcelix.desktop" ||
  fail "installed desktop entry differs from data/morcelix.desktop"

# Desktop entry: valid, and what the menu and the file managers read.
desktop=$prefix/share/applications/morcelix.desktop
if [ -f "$desktop" ]; then
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate has hints: $out"
  entry() { sed -n "s/^$1=//p" "$desktop"; }
  [ "$(entry Exec)" = "morcelix %f" ] || fail "Exec is '$(entry Exec)'"
  [ "$(entry Icon)" = "morcelix" ] || fail "Icon is '$(entry Icon)'"
  [ "$(entry Categories)" = "Utility;" ] || fail "Categories is '$(entry Categories)'"
  [ "$(entry MimeType)" = "$piece_type;" ] || fail "MimeType is '$(entry MimeType)'"
  [ "$(entry Name)" = "Morcelix" ] || fail "Name is '$(entry Name)'"
  case "$(entry Comment)" in
    *morceaux*) ;;
    *) fail "Comment is not the French one: '$(entry Comment)'" ;;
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
grep -qx "$piece_type=morcelix.desktop;" "$prefix/share/applications/mimeinfo.cache" 2>/dev/null ||
  fail "share/applications/mimeinfo.cache does not give $piece_type to morcelix.desktop"

# Icons: every size has its own drawing at that size.
for s in $sizes; do
  png=$prefix/share/icons/hicolor/${s}x${s}/apps/morcelix.png
  [ -f "$png" ] || continue
  got=$(identify -format '%wx%h %[channels]' "$png" 2>&1)
  [ "$got" = "${s}x${s} srgba" ] || fail "$png is '$got', not ${s}x${s} with transparency"
done
svg=$prefix/share/icons/hicolor/scalable/apps/morcelix.svg
[ -f "$svg" ] && { xmllint --noout "$svg" || fail "morcelix.svg is not well formed"; }

# Manual page: renders without a warning, and says what a user looks for.
man_page=$prefix/share/man/man1/morcelix.1
if [ -f "$man_page" ]; then
  warnings=$(groff -k -man -Tutf8 -ww -z "$man_page" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about morcelix.1: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -l "$man_page" 2>"$tmp/man.err")
  [ -s "$tmp/man.err" ] && fail "man warns about morcelix.1: $(cat "$tmp/man.err")"
  for want in "Mode division" "Mode rassemblement" "film.avi.m001" "film.avi.m999" \
    "FICHIER EN ARGUMENT" ".fltk/Talvenor/Morcelix.prefs" \
    "cat film.avi.m[0-9][0-9][0-9] > film.avi"; do
    grep -qF -- "$want" <<<"$text" || fail "the manual page does not show '$want'"
  done
fi
# man finds the page through the prefix, as it would under /usr/local.
MANPATH=$prefix/share/man man -w morcelix >/dev/null 2>&1 || fail "man -w morcelix finds no page in the prefix"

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
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$tmp/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
if [ -s "$tmp/display" ]; then
  mkdir -p "$tmp/home"
  DISPLAY=":$(cat "$tmp/display")" HOME=$tmp/home "$prefix/bin/morcelix" >/dev/null 2>&1 &
  app_pid=$!
  win=""
  for _ in $(seq 1 200); do
    win=$(DISPLAY=":$(cat "$tmp/display")" xdotool search --onlyvisible --name '^Morcelix 3\.2$' 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    sleep 0.05
  done
  if [ -z "$win" ]; then
    fail "the installed program shows no window 'Morcelix 3.2'"
  else
    props=$(DISPLAY=":$(cat "$tmp/display")" xprop -id "$win" WM_CLASS _NET_WM_ICON)
    # The class names the desktop entry (morcelix.desktop) that the desktop
    # matches the window with.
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
debs=$tmp/debs
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$debs" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log" >&2
  fail "cpack -G DEB failed"
fi
deb=$(ls "$debs"/morcelix_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
  fail "cpack made no morcelix_*.deb"
else
  [ "$(dpkg-deb -f "$deb" Package)" = morcelix ] || fail "package name is '$(dpkg-deb -f "$deb" Package)'"
  version=$(sed -n 's/^project(morcelix VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
    fail "package version is '$(dpkg-deb -f "$deb" Version)', the project's is '$version'"
  depends=$(dpkg-deb -f "$deb" Depends)
  grep -qE '(^|, )libfltk1\.3( |,|$)' <<<"$depends" || fail "the package does not depend on libfltk1.3: '$depends'"

  # Every library package the binary needs is among the dependencies, at a
  # version no older than the one its symbols require.
  mkdir -p "$tmp/shlibs/debian"
  printf 'Source: morcelix\n\nPackage: morcelix\nArchitecture: any\n' >"$tmp/shlibs/debian/control"
  needed=$(cd "$tmp/shlibs" && dpkg-shlibdeps -O "$build/morcelix" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
  [ -n "$needed" ] || fail "dpkg-shlibdeps found nothing for $build/morcelix"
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

  listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
  for f in $(installed_files); do
    grep -qx "\./usr/$f" <<<"$listing" || fail "the package lacks /usr/$f"
  done
  grep -E 'mime\.cache|/mime/globs|mimeinfo\.cache|icon-theme\.cache' <<<"$listing" &&
    fail "the package carries desktop cache files"
  perms=$(dpkg-deb -c "$deb" | awk '$NF == "./usr/bin/morcelix" {print $1}')
  [ "$perms" = "-rwxr-xr-x" ] || fail "/usr/bin/morcelix in the package is '$perms'"
  owners=$(dpkg-deb -c "$deb" | awk '{print $2}' | sort -u)
  [ "$owners" = "root/root" ] || fail "package files are owned by '$owners'"

  # The files in the package are the project's own.
  dpkg-deb -x "$deb" "$tmp/unpacked"
  for f in morcelix.desktop:share/applications/morcelix.desktop \
    morcelix.xml:share/mime/packages/morcelix.xml morcelix.1:share/man/man1/morcelix.1 \
    icons/48x48/morcelix.png:share/icons/hicolor/48x48/apps/morcelix.png; do
    cmp -s "$src/data/${f%%:*}" "$tmp/unpacked/usr/${f#*:}" || fail "/usr/${f#*:} in the package differs from data/${f%%:*}"
  done
  desktop-file-validate "$tmp/unpacked/usr/share/applications/morcelix.desktop" ||
    fail "the packaged desktop entry does not validate"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install and package: all checks passed"
