#!/usr/bin/env bash
# cmake --install of the current build into a temporary prefix: exactly the programs (the front
# velmar in bin, the manager it starts in libexec/velmar), the unit,
# the service account, the demo data root, the manual pages and the package's documents (the
# pages and the changelog versioned and gzipped, the pages without a groff warning); the
# programs run from there; the unit names the
# installed program and carries every service setting; systemd-analyze accepts it. Then the
# same install staged with DESTDIR for /usr, as the package does it.
set -euo pipefail
CMAKE="$1"
BUILD="$2"
SOURCE="$3"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset DESTDIR

PREFIX="$WORK/prefix"
"$CMAKE" --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.txt" 2>&1 ||
  fail "cmake --install failed: $(cat "$WORK/install.txt")"

# The tree, file by file: nothing missing, nothing extra (no libraries, no tests).
{
  echo bin/velmar
  echo bin/velmar-sim
  echo libexec/velmar/velmar-manager
  echo lib/systemd/system/velmar.service
  echo lib/sysusers.d/velmar.conf
  echo share/doc/velmar/changelog.gz
  echo share/doc/velmar/copyright
  echo share/man/man1/velmar-sim.1.gz
  echo share/man/man1/velmar.1.gz
  (cd "$SOURCE/demo/root" && find . -type f | sed 's|^\./|share/velmar/demo-root/|')
} | LC_ALL=C sort >"$WORK/expected-tree.txt"
(cd "$PREFIX" && find . -type f -o -type l) | sed 's|^\./||' | LC_ALL=C sort >"$WORK/tree.txt"
diff -u "$WORK/expected-tree.txt" "$WORK/tree.txt" >&2 || fail "installed tree differs (above)"
diff -r "$SOURCE/demo/root" "$PREFIX/share/velmar/demo-root" >&2 ||
  fail "demo root differs from demo/root"

# The programs run from the prefix with the system's libraries only; the front loads no Qt.
for prog in bin/velmar bin/velmar-sim libexec/velmar/velmar-manager; do
  [ -x "$PREFIX/$prog" ] || fail "$prog is not executable"
  if ldd "$PREFIX/$prog" | grep -E 'not found|libvelmar' >&2; then
    fail "$prog needs libraries that are not installed"
  fi
done
if ldd "$PREFIX/bin/velmar" | grep -E 'libQt' >&2; then fail "bin/velmar loads Qt"; fi
(cd / && env -i PATH=/usr/bin:/bin "$PREFIX/bin/velmar" --help >"$WORK/help.txt" 2>&1) ||
  fail "velmar --help from the prefix exited with $?: $(cat "$WORK/help.txt")"
grep -q '^Usage: velmar \[--headless\] \[--root DIR\]' "$WORK/help.txt" ||
  fail "velmar --help printed: $(cat "$WORK/help.txt")"
(cd / && env -i PATH=/usr/bin:/bin "$PREFIX/bin/velmar-sim" --help >"$WORK/simhelp.txt" 2>&1) ||
  fail "velmar-sim --help from the prefix exited with $?: $(cat "$WORK/simhelp.txt")"
grep -q '^usage: velmar-sim' "$WORK/simhelp.txt" ||
  fail "velmar-sim --help printed: $(cat "$WORK/simhelp.txt")"

# The installed front starts the installed manager in its own process (the same process id):
# a headless start on a fresh data root, then SIGTERM and a clean exit.
mkdir "$WORK/root"
(cd / && exec env -i PATH=/usr/bin:/bin "$PREFIX/bin/velmar" --headless --root "$WORK/root" \
  /offline /nd) >"$WORK/run.txt" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  grep -q "Velmar Manager started" "$WORK/run.txt" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "Velmar Manager started" "$WORK/run.txt" || {
  kill -KILL "$pid" 2>/dev/null || true
  fail "the installed velmar did not start: $(cat "$WORK/run.txt")"
}
exe="$(readlink "/proc/$pid/exe" || true)"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$exe" = "$(realpath "$PREFIX/libexec/velmar/velmar-manager")" ] ||
  fail "the installed velmar runs \"$exe\", not libexec/velmar/velmar-manager"
[ "$status" -eq 0 ] || fail "the installed velmar exited with $status after SIGTERM"

# The documents carry the programs' version; the pages render without a warning and with
# nothing left of their templates.
VERSION="$("$PREFIX/bin/velmar" --version)" || fail "velmar --version exited with $?"
VERSION="${VERSION#velmar }"
[ "$("$PREFIX/bin/velmar-sim" --version)" = "velmar-sim $VERSION" ] ||
  fail "velmar-sim --version is not \"velmar-sim $VERSION\""
for page in velmar velmar-sim; do
  gz="$PREFIX/share/man/man1/$page.1.gz"
  gzip -t "$gz" || fail "$page.1.gz is not gzip"
  zcat "$gz" >"$WORK/$page.1"
  grep -q '@' "$WORK/$page.1" && fail "$page.1 keeps a template name: $(grep '@' "$WORK/$page.1")"
  grep -q "^\.TH .* \"velmar $VERSION\" " "$WORK/$page.1" || fail "$page.1 lacks the version"
  out="$(groff -ww -z -man "$WORK/$page.1" 2>&1)" || fail "groff failed on $page.1: $out"
  [ -z "$out" ] || fail "groff warns on $page.1: $out"
done
[ "$(zcat "$PREFIX/share/doc/velmar/changelog.gz" | sed -n 1p)" = \
  "velmar ($VERSION) unstable; urgency=medium" ] || fail "changelog does not begin with $VERSION"
head -n 1 "$PREFIX/share/doc/velmar/copyright" |
  grep -Fxq 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not machine-readable"
# Every "--" option and "/" switch the usage text names is described in velmar(1).
grep -oE '(^| )(--[a-z]+|/[A-Za-z?]+)' "$WORK/help.txt" | tr -d ' ' | sort -u >"$WORK/switches.txt"
[ "$(wc -l <"$WORK/switches.txt")" -ge 25 ] || fail "too few switches in --help: $(cat "$WORK/switches.txt")"
man_text="$(sed -e 's/\\-/-/g' -e 's/\\&//g' "$WORK/velmar.1")"
while IFS= read -r sw; do
  grep -qE "^\.(B|BR|BI) ([^ ]+ )?\"?$(printf '%s' "$sw" | sed 's/[?]/\\?/')( |\"|$)" <<<"$man_text" ||
    fail "velmar.1 does not describe $sw"
done <"$WORK/switches.txt"

# Every "Section/Key=value" of a unit, comments and blank lines dropped.
unit_settings() {
  awk '/^[ \t]*(#|;|$)/ { next } /^\[/ { section = substr($0, 2, length($0) - 2); next }
       { print section "/" $0 }' "$1"
}

# The settings the service needs, each in its section, for the program under prefix $2.
check_unit() {
  local unit="$1" prefix="$2"
  [ -f "$unit" ] || fail "no unit at $unit"
  unit_settings "$unit" >"$WORK/settings.txt"
  while IFS= read -r want; do
    grep -Fxq -- "$want" "$WORK/settings.txt" || fail "$unit lacks \"$want\": $(cat "$unit")"
  done <<EOF
Unit/Documentation=man:velmar(1)
Service/ExecStart=$prefix/bin/velmar --headless --root /var/lib/velmar /nd
Service/User=velmar
Service/Group=velmar
Service/SupplementaryGroups=dialout
Service/StateDirectory=velmar
Service/Restart=on-failure
Service/NoNewPrivileges=yes
Service/ProtectSystem=strict
Service/ProtectHome=yes
Service/PrivateTmp=yes
Service/KillSignal=SIGTERM
Install/WantedBy=multi-user.target
EOF
  [ "$(grep -c '^Service/ExecStart=' "$WORK/settings.txt")" -eq 1 ] || fail "$unit: not one ExecStart"
}
check_unit "$PREFIX/lib/systemd/system/velmar.service" "$PREFIX"
grep -Fxq "$PREFIX/lib/systemd/system/velmar.service" "$BUILD/install_manifest.txt" ||
  fail "the unit is not in install_manifest.txt"

printf '%s\n' 'u velmar - "Velmar Manager" /var/lib/velmar' 'm velmar dialout' >"$WORK/sysusers.txt"
grep -Ev '^[ \t]*(#|$)' "$PREFIX/lib/sysusers.d/velmar.conf" | diff -u "$WORK/sysusers.txt" - >&2 ||
  fail "sysusers.d/velmar.conf differs (above)"

# systemd-analyze verify on a copy of the unit (it names the installed program, which exists).
# Lines about other units of the host are only shown; a line about this unit, or a failure
# exit, fails. A copy with a misspelt setting must fail, or the check proves nothing.
verify_unit() {
  local dir="$WORK/verify-$1" out status=0
  mkdir -p "$dir"
  cp "$2" "$dir/velmar.service"
  # Documentation=man:velmar(1) is looked up with man(1): in the installed pages.
  out="$(MANPATH="$PREFIX/share/man" systemd-analyze verify "$dir/velmar.service" 2>&1)" || status=$?
  if [ -n "$out" ]; then printf 'systemd-analyze (%s): %s\n' "$1" "$out" >&2; fi
  [ "$status" -eq 0 ] && ! grep -q 'velmar\.service' <<<"$out"
}
if command -v systemd-analyze >/dev/null; then
  unit="$PREFIX/lib/systemd/system/velmar.service"
  verify_unit installed "$unit" || fail "systemd-analyze verify rejects the unit"
  sed 's/^ProtectHome=/ProtectHom=/' "$unit" >"$WORK/broken.service"
  if verify_unit broken "$WORK/broken.service" 2>/dev/null; then
    fail "systemd-analyze verify accepts a misspelt setting: the check is blind"
  fi
else
  echo "note: no systemd-analyze, the unit is not verified" >&2
fi

# Staged for /usr, as the package installs it: the unit names /usr/bin/velmar.
STAGE="$WORK/stage"
DESTDIR="$STAGE" "$CMAKE" --install "$BUILD" --prefix /usr >"$WORK/stage.txt" 2>&1 ||
  fail "staged install failed: $(cat "$WORK/stage.txt")"
[ -x "$STAGE/usr/bin/velmar" ] || fail "staged install has no usr/bin/velmar"
[ -x "$STAGE/usr/libexec/velmar/velmar-manager" ] ||
  fail "staged install has no usr/libexec/velmar/velmar-manager"
[ -f "$STAGE/usr/lib/sysusers.d/velmar.conf" ] || fail "staged install has no sysusers file"
check_unit "$STAGE/usr/lib/systemd/system/velmar.service" /usr
echo "install tree ok"
