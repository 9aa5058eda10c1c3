#!/usr/bin/env bash
# The command line of velmar and velmar-sim: --version, --help, and the refusals (an unknown
# "--" option, --root without a directory, a data root that is missing or not a folder), each
# with its exact output and exit code, and without touching the disk: the working directory,
# the data root and a missing root's parent stay exactly as they were.
set -euo pipefail
BIN="$(realpath "$1")"
WORK="$(mktemp -d)"
PID=""
cleanup() {
  if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then kill -KILL "$PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

EMPTY="$WORK/empty"    # the working directory of every run
ROOT="$WORK/root"      # an existing, empty data root
mkdir "$EMPTY" "$ROOT"
printf 'keep\n' >"$WORK/plain-file"
: >"$WORK/out"
: >"$WORK/err"
snapshot() { (cd "$WORK" && find . -path ./out -prune -o -path ./err -prune -o -printf '%p %s %T@\n' | LC_ALL=C sort); }

VERSION="$("$BIN/velmar" --version)"
[[ "$VERSION" =~ ^velmar\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "velmar --version printed \"$VERSION\""
VERSION="${VERSION#velmar }"
USAGE_LINE='Usage: velmar [--headless] [--root DIR] [switches...]'

# One case a line: exit code | expected first line of stderr ("-": none) | usage follows on
# stderr (y/n) | expected stdout ("-": empty; "usage": the usage text) | arguments (eval'd).
CASES="$(cat <<EOF
2|velmar: unknown option '--versoin'|y|-|--versoin
2|velmar: unknown option '--bogus'|y|-|--headless --root "$ROOT" /offline /nd --bogus
2|velmar: unknown option '--'|y|-|--headless -- /nd
2|velmar: unknown option '--rootx'|y|-|--rootx "$ROOT"
2|velmar: unknown option '--Help'|y|-|--Help
2|velmar: option '--root' needs a directory|y|-|--headless /nd --root
2|velmar: option '--root' needs a directory|y|-|--root= /nd
2|velmar: option '--root' needs a directory|y|-|--root "" /nd
2|velmar: the data root '$WORK/missing/deeper' does not exist|n|-|--root "$WORK/missing/deeper" /nd
2|velmar: the data root '/nonexistent-velmar-root' does not exist|n|-|--root /nonexistent-velmar-root /nd
2|velmar: the data root '$WORK/plain-file' is not a folder|n|-|--headless --root="$WORK/plain-file" /offline
0|-|n|velmar $VERSION|--root "$ROOT" --version
0|-|n|velmar $VERSION|--version --bogus
0|-|n|usage|--root "$ROOT" --help /nd
2|velmar: unknown option '--bogus'|y|-|--bogus --help
EOF
)"

before="$(snapshot)"
n=0
while IFS='|' read -r code err usage out args; do
  n=$((n + 1))
  status=0
  eval "set -- $args"
  (cd "$EMPTY" && exec "$BIN/velmar" "$@") >"$WORK/out" 2>"$WORK/err" || status=$?
  what="case $n (velmar $args)"
  [ "$status" -eq "$code" ] || fail "$what: exit code $status, expected $code: $(cat "$WORK/err")"
  if [ "$err" = "-" ]; then
    [ ! -s "$WORK/err" ] || fail "$what: standard error: $(cat "$WORK/err")"
  else
    [ "$(head -n 1 "$WORK/err")" = "$err" ] || fail "$what: standard error: $(cat "$WORK/err")"
    if [ "$usage" = y ]; then
      [ "$(sed -n 2p "$WORK/err")" = "$USAGE_LINE" ] || fail "$what: no usage after the line"
    else
      [ "$(wc -l <"$WORK/err")" -eq 1 ] || fail "$what: not one line: $(cat "$WORK/err")"
    fi
  fi
  case "$out" in
    -) [ ! -s "$WORK/out" ] || fail "$what: standard output: $(cat "$WORK/out")" ;;
    usage) [ "$(head -n 1 "$WORK/out")" = "$USAGE_LINE" ] &&
      grep -q '^  --version ' "$WORK/out" || fail "$what: usage: $(cat "$WORK/out")" ;;
    *) [ "$(cat "$WORK/out")" = "$out" ] || fail "$what: standard output: $(cat "$WORK/out")" ;;
  esac
  [ "$(snapshot)" = "$before" ] || fail "$what changed the disk: $(snapshot)"
done <<<"$CASES"
[ -e /nonexistent-velmar-root ] && fail "/nonexistent-velmar-root was created"

# The simulator: the same version; refusals exit with 2 and print its usage.
[ "$("$BIN/velmar-sim" --version)" = "velmar-sim $VERSION" ] ||
  fail "velmar-sim --version: $("$BIN/velmar-sim" --version)"
for args in "--bogus" "55-1:nonsense" "--record" "--sibling"; do
  status=0
  # shellcheck disable=SC2086
  "$BIN/velmar-sim" $args </dev/null >"$WORK/out" 2>"$WORK/err" || status=$?
  [ "$status" -eq 2 ] || fail "velmar-sim $args: exit code $status: $(cat "$WORK/err")"
  head -n 1 "$WORK/err" | grep -q '^velmar-sim: ' || fail "velmar-sim $args: $(cat "$WORK/err")"
done

# The refusal stops before the program's start-up: its time, against the time from start to
# "Velmar Manager started" on the same machine and run, each the fastest of a few runs. Both
# begin with loading the Qt libraries, which the refusal cannot avoid; the bound only says
# that the refusal does none of the start-up's work. The figures are printed for the record.
now_ms() { date +%s%3N; }
# The fastest of five refusals: a load spike on the machine only ever lengthens a run.
refusal=""
for _ in 1 2 3 4 5; do
  t0="$(now_ms)"
  "$BIN/velmar" --versoin >/dev/null 2>&1 || true
  t=$(( $(now_ms) - t0 ))
  if [ -z "$refusal" ] || [ "$t" -lt "$refusal" ]; then refusal="$t"; fi
done
# The fastest of three start-ups to "Velmar Manager started" (the root filled by the first;
# "--root=DIR" as one argument).
startup=""
for _ in 1 2 3; do
  : >"$WORK/out"
  t0="$(now_ms)"
  "$BIN/velmar" --headless --root="$ROOT" /offline /nd >"$WORK/out" 2>"$WORK/err" &
  PID=$!
  for _ in $(seq 1 400); do
    grep -q "Velmar Manager started" "$WORK/out" 2>/dev/null && break
    kill -0 "$PID" 2>/dev/null || fail "velmar exited early: $(cat "$WORK/err")"
    sleep 0.01
  done
  t=$(( $(now_ms) - t0 ))
  grep -q "Velmar Manager started" "$WORK/out" || fail "velmar did not start"
  kill -TERM "$PID"
  wait "$PID" || fail "exit code $? after SIGTERM"
  PID=""
  if [ -z "$startup" ] || [ "$t" -lt "$startup" ]; then startup="$t"; fi
done
echo "refusal ${refusal} ms, start-up ${startup} ms"
[ "$refusal" -lt "$startup" ] || fail "the refusal (${refusal} ms) took as long as a start-up (${startup} ms)"
echo "command line ok"
