#!/usr/bin/env bash
# Checks a built Debian package: lintian reports no error and no warning (any "E:" or "W:"
# line fails; the other lines are only shown), the package's version is the project's, and it
# holds the manual pages (gzipped, rendering without a groff warning), the machine-readable
# copyright and the changelog. Usage: package_lint.sh DEB|DIR [VERSION]; given a folder, the
# newest velmar_*.deb in it, and without one the check is skipped (exit code 77): this test
# builds nothing, scripts/package --check builds the package and runs it.
set -euo pipefail
TARGET="$1"
VERSION="${2:-}"
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

if [[ "$TARGET" != *.deb ]]; then
  DEB="$(ls -t "$TARGET"/velmar_*.deb 2>/dev/null | head -n 1 || true)"
  [ -n "$DEB" ] || skip "no package in $TARGET (scripts/package --check builds and checks one)"
else
  DEB="$TARGET"
  [ -f "$DEB" ] || fail "no package $DEB"
fi
command -v lintian >/dev/null || skip "lintian is not installed (scripts/setup installs it)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
echo "package: $DEB"

status=0
lintian --no-cfg "$DEB" >"$WORK/lintian.txt" 2>&1 || status=$?
cat "$WORK/lintian.txt"
if grep -qE '^[EW]: ' "$WORK/lintian.txt"; then
  fail "lintian reports errors or warnings (above)"
fi
# lintian exits with 1 for its findings, which the line check above judges; 2 and more are
# its own failures (an unreadable package, say).
[ "$status" -le 1 ] || fail "lintian failed with exit code $status"

if [ -n "$VERSION" ]; then
  [ "$(dpkg-deb -f "$DEB" Version)" = "$VERSION" ] ||
    fail "package version $(dpkg-deb -f "$DEB" Version), project version $VERSION"
fi
dpkg-deb -c "$DEB" | awk '{ print $NF }' >"$WORK/contents.txt"
for path in ./usr/bin/velmar ./usr/bin/velmar-sim ./usr/libexec/velmar/velmar-manager \
  ./usr/share/man/man1/velmar.1.gz \
  ./usr/share/man/man1/velmar-sim.1.gz ./usr/share/doc/velmar/copyright \
  ./usr/share/doc/velmar/changelog.gz; do
  grep -Fxq "$path" "$WORK/contents.txt" || fail "the package lacks $path"
done
dpkg-deb -x "$DEB" "$WORK/root"
for page in velmar velmar-sim; do
  zcat "$WORK/root/usr/share/man/man1/$page.1.gz" >"$WORK/$page.1"
  out="$(groff -ww -z -man "$WORK/$page.1" 2>&1)" || fail "groff failed on $page.1: $out"
  [ -z "$out" ] || fail "groff warns on $page.1: $out"
  if command -v man >/dev/null; then
    MANWIDTH=80 man -l "$WORK/$page.1" >"$WORK/$page.txt" 2>"$WORK/$page.err" ||
      fail "man -l $page.1: $(cat "$WORK/$page.err")"
    [ ! -s "$WORK/$page.err" ] || fail "man -l $page.1 warns: $(cat "$WORK/$page.err")"
    grep -q "^NAME" "$WORK/$page.txt" || fail "man -l $page.1 rendered no NAME section"
  fi
done
echo "package ok"
