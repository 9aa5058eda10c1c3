#!/usr/bin/env bash
# The command line of velmar and velmar-sim: --version, --help, and the refusals (an unknown
# "--" option, --root without a directory, a data root that is missing or not a folder), each
# with its exact output and exit code, and without touching the disk: the working directory,
# the data root and a missing root's parent stay exactly as they were. velmar is a front without
# Qt that starts the manager in its own process; a refusal costs a small part of a start-up.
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

# The program that is run, velmar, is a front that links no Qt: it answers the command line by
# itself and starts the manager, velmar-manager, in its own process (same process id, argv[0]
# kept). Without a manager beside it or at the installed place: one line, exit code 127, and
# still nothing touched; a refusal or --help needs no manager.
if ldd "$BIN/velmar" | grep -E 'libQt|not found' >&2; then
  fail "velmar loads Qt or misses a library"
fi
LONE="$WORK/lone"
mkdir -p "$LONE/alone" "$LONE/noexec"
cp "$BIN/velmar" "$LONE/alone/velmar"
cp "$BIN/velmar" "$LONE/noexec/velmar"
printf '#!/bin/sh\nexit 0\n' >"$LONE/noexec/velmar-manager"
chmod 644 "$LONE/noexec/velmar-manager"
before="$(snapshot)"
status=0
(cd "$EMPTY" && exec "$LONE/alone/velmar" --headless --root "$ROOT" /nd) \
  >"$WORK/out" 2>"$WORK/err" || status=$?
[ "$status" -eq 127 ] || fail "velmar without a manager: exit code $status: $(cat "$WORK/err")"
[ "$(wc -l <"$WORK/err")" -eq 1 ] &&
  grep -Eq "^velmar: cannot start $WORK/.*velmar-manager: No such file or directory\$" \
    "$WORK/err" ||
  fail "velmar without a manager: $(cat "$WORK/err")"
status=0
(cd "$EMPTY" && exec "$LONE/noexec/velmar" --root "$ROOT" /nd) \
  >"$WORK/out" 2>"$WORK/err" || status=$?
[ "$status" -eq 127 ] || fail "velmar with a manager it cannot run: exit code $status"
[ "$(cat "$WORK/err")" = "velmar: cannot start $LONE/noexec/velmar-manager: Permission denied" ] ||
  fail "velmar with a manager it cannot run: $(cat "$WORK/err")"
status=0
"$LONE/alone/velmar" --versoin >/dev/null 2>"$WORK/err" || status=$?
[ "$status" -eq 2 ] && [ "$(head -n 1 "$WORK/err")" = "velmar: unknown option '--versoin'" ] ||
  fail "a refusal without a manager: exit code $status: $(cat "$WORK/err")"
[ "$("$LONE/alone/velmar" --help | head -n 1)" = "$USAGE_LINE" ] || fail "--help without a manager"
[ "$(snapshot)" = "$before" ] || fail "velmar without a manager changed the disk: $(snapshot)"
rm -rf "$LONE"

# The refusal stops before the program's start-up: the time from starting velmar to its exit
# on a refusal, against the time from starting it to "Velmar Manager started" (its output read
# through a pipe as it comes), in the same run. Rounds alternate the two so that both meet the
# same load, and each figure is the fastest of its runs: a load spike only ever lengthens a
# run. The programs are started with posix_spawn, whose own cost is far below a shell's fork.
# In the first round the manager must run in the process started as velmar (same process id)
# under the name it was started by.
python3 - "$BIN" "$ROOT" "$WORK/err" <<'PY' || fail "timing (above)"
import os, select, signal, sys, time

bin_dir, root, err_path = sys.argv[1:4]
velmar = os.path.join(bin_dir, "velmar")
null = os.open(os.devnull, os.O_RDWR)
err = os.open(err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)


def fail(why):
    print("FAIL: " + why, file=sys.stderr)
    sys.exit(1)


def refusal():
    t0 = time.perf_counter()
    pid = os.posix_spawn(velmar, [velmar, "--versoin"], os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, null, 1),
                                       (os.POSIX_SPAWN_DUP2, null, 2)])
    status = os.waitpid(pid, 0)[1]
    t = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) != 2:
        fail("velmar --versoin: exit status %d" % status)
    return t


def startup(check_process):
    r, w = os.pipe()
    t0 = time.perf_counter()
    argv = [velmar, "--headless", "--root=" + root, "/offline", "/nd"]
    pid = os.posix_spawn(velmar, argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, null, 0),
                                       (os.POSIX_SPAWN_DUP2, w, 1),
                                       (os.POSIX_SPAWN_DUP2, err, 2),
                                       (os.POSIX_SPAWN_CLOSE, r)])
    os.close(w)
    seen = b""
    deadline = t0 + 30
    while b"Velmar Manager started" not in seen:
        left = deadline - time.perf_counter()
        if left <= 0 or not select.select([r], [], [], left)[0]:
            os.kill(pid, signal.SIGKILL)
            fail("velmar did not start within 30 s")
        chunk = os.read(r, 65536)
        if not chunk:
            fail("velmar exited before it started: " + open(err_path).read())
        seen += chunk
    t = time.perf_counter() - t0
    if check_process:
        exe = os.readlink("/proc/%d/exe" % pid)
        if exe != os.path.realpath(os.path.join(bin_dir, "velmar-manager")):
            fail("process %d runs %s, not velmar-manager" % (pid, exe))
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            argv0 = f.read().split(b"\0")[0].decode()
        if argv0 != velmar:
            fail("argv[0] of the manager: " + argv0)
    os.kill(pid, signal.SIGTERM)
    while os.read(r, 65536):
        pass
    os.close(r)
    code = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
    if code != 0:
        fail("exit code %d after SIGTERM" % code)
    return t


refusals, startups = [], []
for round in range(5):
    refusals += [refusal() for _ in range(4)]
    startups.append(startup(round == 0))
best_refusal, best_startup = min(refusals), min(startups)
ratio = best_refusal / best_startup
print("refusal %.2f ms, start-up %.2f ms, ratio %.3f (aim: under 0.05)"
      % (best_refusal * 1e3, best_startup * 1e3, ratio))
# The aim with room for a loaded machine; a refusal that loaded the manager's libraries
# (over half of the start-up) fails.
if ratio >= 0.1:
    fail("the refusal is not under 0.1 of the start-up")
PY
echo "command line ok"
