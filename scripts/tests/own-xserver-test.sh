#!/usr/bin/env bash
# scripts/own-xserver.sh runs a command a second time only when the command's own X connection
# was refused; every other failure, whatever its output quotes, counts at once. The command
# here stands in for a test program: it does what Qt does when it cannot connect (the whole
# line on standard error, then abort()), or fails otherwise while quoting such a line.
# Usage: own-xserver-test.sh <path of own-xserver.sh>. Exit 77: no Xvfb, nothing to check.
set -u
wrapper=$1
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb missing: the wrapper runs the command as it is"; exit 77; }
ulimit -c 0

work=$(mktemp -d "${TMPDIR:-/tmp}/own-xserver-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The stand-in program: counts its runs in $work/runs, then acts as its first argument says.
cat >"$work/program" <<'EOF'
#!/bin/sh
echo run >>"$RUNS"
refusal="qt.qpa.xcb: could not connect to display"
case $1 in
  passes) echo "[  PASSED  ] 1 test."; exit 0 ;;
  refused-once)
    if [ "$(wc -l <"$RUNS")" -eq 1 ]; then
      echo "$refusal $DISPLAY" >&2
      echo "This application failed to start because no Qt platform plugin could be initialized." >&2
      kill -ABRT $$
    fi
    echo "[  PASSED  ] 1 test."; exit 0 ;;
  refused-always) echo "$refusal $DISPLAY" >&2; kill -ABRT $$ ;;
  quotes-child-on-stdout)
    printf 'child.cpp:40: Failure\nExpected: 0, actual: 134\n%s %s\n[  FAILED  ] 1 test.\n' "$refusal" "$DISPLAY"
    exit 1 ;;
  quotes-child-on-stderr) echo "    $refusal $DISPLAY" >&2; kill -ABRT $$ ;;
  child-on-another-display) echo "$refusal :4242" >&2; kill -ABRT $$ ;;
  fails-after-a-child-was-refused) echo "$refusal $DISPLAY" >&2; exit 1 ;;
esac
EOF
chmod +x "$work/program"

failures=0
# case | runs expected | exit status expected
while IFS='|' read -r mode runs status; do
  : >"$work/runs"
  RUNS="$work/runs" bash "$wrapper" "$work/program" "$mode" >"$work/out" 2>&1
  got=$?
  ran=$(wc -l <"$work/runs")
  if [ "$ran" -ne "$runs" ] || [ "$got" -ne "$status" ]; then
    echo "FAILED $mode: ran $ran time(s) with status $got, expected $runs time(s) with status $status"
    sed 's/^/    /' "$work/out"
    failures=$((failures + 1))
  else
    echo "ok $mode: ran $ran time(s), status $got"
  fi
done <<'EOF'
passes|1|0
refused-once|2|0
refused-always|2|134
quotes-child-on-stdout|1|1
quotes-child-on-stderr|1|134
child-on-another-display|1|134
fails-after-a-child-was-refused|1|1
EOF

# Both runs' output passes through whole.
: >"$work/runs"
RUNS="$work/runs" bash "$wrapper" "$work/program" refused-once >"$work/out" 2>&1
if ! grep -q '^qt.qpa.xcb: could not connect to display :' "$work/out" ||
  ! grep -q '^\[  PASSED  \] 1 test.$' "$work/out"; then
  echo "FAILED: the program's output did not pass through"
  failures=$((failures + 1))
fi

# A server that misses the SIGTERM (Xvfb can, when it comes just before it sleeps) keeps the
# run no longer than a few seconds once the program ended.
mkdir -p "$work/deaf"
cat >"$work/deaf/Xvfb" <<EOF
#!/bin/bash
trap '' TERM
echo \$\$ >"$work/deaf/pid"
echo 4242 >&3
exec 3>&-
while :; do sleep 0.1; done
EOF
chmod +x "$work/deaf/Xvfb"
: >"$work/runs"
start=$(date +%s)
PATH="$work/deaf:$PATH" RUNS="$work/runs" timeout -k 5 60 bash "$wrapper" "$work/program" passes >"$work/out" 2>&1
got=$?
took=$(($(date +%s) - start))
kill -KILL "$(cat "$work/deaf/pid")" 2>/dev/null
if [ "$got" -ne 0 ] || [ "$took" -gt 20 ]; then
  echo "FAILED: with a server deaf to SIGTERM the run ended with status $got after $took s"
  sed 's/^/    /' "$work/out"
  failures=$((failures + 1))
else
  echo "ok a server deaf to SIGTERM: status $got after $took s"
fi

[ "$failures" -eq 0 ]
