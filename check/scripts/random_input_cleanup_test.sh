#!/usr/bin/env bash
# The random-input driver works in a harness-random-* folder of $TMPDIR; however its run ends
# (to the end, ended early by the application, a usage error, SIGINT or SIGTERM), the folder
# is gone afterwards. Needs an X server (ctest runs under one).
# Usage: random_input_cleanup_test.sh DRIVER
set -uo pipefail
driver=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export TMPDIR=$tmp/tmpdir
failures=0

left() {
  find "$TMPDIR" -mindepth 1 -maxdepth 1 -name 'harness-random-*' | wc -l
}
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
check_run() {
  local name=$1 want=$2 status=$3
  if [ "$status" -ne "$want" ]; then
    fail "$name: status $status, not $want; $(cat "$tmp/err")"
  fi
  if [ "$(left)" -ne 0 ]; then
    fail "$name: left behind: $(ls "$TMPDIR")"
  fi
  rm -rf "${TMPDIR:?}"/*
}

# name | status wanted | arguments
runs=(
  "to the end|0|--seed 3 --events 300"
  "ended early by the application|1|--seed 3 --events 300 --quit-at 100"
  "usage error|2|--seed 3 --events many"
)
mkdir -p "$TMPDIR"
for row in "${runs[@]}"; do
  IFS='|' read -r name want arguments <<<"$row"
  # shellcheck disable=SC2086
  "$driver" $arguments >/dev/null 2>"$tmp/err"
  check_run "$name" "$want" $?
done

# A signal in the middle of a long run: the driver ends, killed by that signal, once the folder
# is gone. Started under job control, the background run does not ignore SIGINT.
for signal in INT TERM; do
  set -m
  "$driver" --seed 3 --events 100000000 >/dev/null 2>"$tmp/err" &
  pid=$!
  set +m
  # Up to two minutes for the folder to appear: a slow machine starts the driver slowly.
  for _ in $(seq 600); do
    [ "$(left)" -ne 0 ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  if [ "$(left)" -eq 0 ]; then
    fail "SIG$signal: the driver made no folder in \$TMPDIR"
  fi
  kill -s "$signal" "$pid"
  wait "$pid"
  status=$?
  check_run "SIG$signal" $((128 + $(kill -l "$signal"))) $status
done

[ "$failures" -eq 0 ] || exit 1
echo "random input: no working folder left after a full run, an early end, a usage error, SIGINT or SIGTERM"
