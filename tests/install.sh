#!/bin/sh
# Installs into a scratch prefix and checks what lands there: the program,
# which runs, the documents, and its manual page, which man formats without a
# warning.
#   install.sh CMAKE BUILD-DIR VERSION
set -eu
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$1" --install "$2" --prefix "$prefix" >/dev/null
test "$("$prefix/bin/zel.generator" --version | head -n 1)" = "zel.generator $3"
# The documents to which the manual page points.
for doc in README.md systems.md speed.md development.md; do
  test -s "$prefix/share/doc/zel.generator/$doc" || { echo "no $doc installed"; exit 1; }
done
page=$prefix/share/man/man1/zel.generator.1
if ! command -v man >/dev/null; then
  echo "no man here to check $page with"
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
