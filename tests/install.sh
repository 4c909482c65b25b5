#!/bin/sh
# Installs into a scratch prefix and checks what lands there: the program,
# which runs, the documents and the license, and its manual page, which man
# formats without a warning.
#   install.sh CMAKE BUILD-DIR VERSION REPORTS
# Where it cannot check, it says why in REPORTS/PID/install.skipped, PID
# being that of the ctest that runs it (tests/CTestCustom.cmake.in).
set -eu
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$1" --install "$2" --prefix "$prefix" >/dev/null
test "$("$prefix/bin/zel.generator" --version | head -n 1)" = "zel.generator $3"
# The documents to which the manual page points, as the repository lays
# them out, so that every relative link in them leads to a file installed.
docs=$prefix/share/doc/zel.generator
for doc in README.md NEWS.md LICENSE docs/systems.md docs/speed.md docs/development.md; do
  test -s "$docs/$doc" || { echo "no $doc installed"; exit 1; }
  # Markdown links, [text](target), less those with a scheme or only an
  # anchor; a target's own anchor is dropped.
  for link in $(grep -o '](\([^)]*\))' "$docs/$doc" | sed 's/^](//; s/)$//; s/#.*//' |
    grep -v -e '^[a-z]*:' -e '^$'); do
    test -e "$(dirname "$docs/$doc")/$link" || { echo "$doc links to $link, which is not installed"; exit 1; }
  done
done
page=$prefix/share/man/man1/zel.generator.1
if ! command -v man >/dev/null; then
  why="no man here to check the manual page with (Debian package man-db)"
  echo "$why"
  mkdir -p "$4/$PPID"
  echo "install: $why" >"$4/$PPID/install.skipped"
  exit 77
fi
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "$warnings"
  exit 1
fi
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION FILES 'EXIT STATUS' DIAGNOSTICS SIGNALS EXAMPLES; do
  printf '%s\n' "$text" | grep -qx "$section" || { echo "no $section in $page"; exit 1; }
done
