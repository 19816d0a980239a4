# Locales built for a test, as the machine may have none but C: source it,
# then make_locales DIR NAME... builds each (en_US.UTF-8, fr_FR.UTF-8...)
# into the test's own folder DIR and exports LOCPATH=DIR. Where one cannot be
# built the test is skipped (status 77) on a developer's machine, and fails
# under CI (CI=true), where scripts/setup.sh must have installed what it
# takes.
make_locales() {
  local dir=$1 name
  shift
  mkdir -p "$dir"
  for name in "$@"; do
    if ! localedef -i "${name%%.*}" -f "${name#*.}" "$dir/$name" >/dev/null 2>&1 &&
      [ ! -e "$dir/$name/LC_MESSAGES" ]; then
      if [ "${CI:-}" = true ]; then
        echo "FAIL: the locale $name cannot be built" >&2
        exit 1
      fi
      echo "SKIP: the locale $name cannot be built here" >&2
      exit 77
    fi
  done
  export LOCPATH=$dir
}
