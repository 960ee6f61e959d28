#!/usr/bin/env bash
# script/fuzz's command line: --help gives the usage on standard output with status 0, and a
# bad argument gives it on standard error with status 2; either way nothing is installed,
# built or run.
set -euo pipefail
root=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Without a cmake, a clang or an apt-get to be found, any attempt to do more would fail.
mkdir "$tmp/bin"
for tool in bash dirname sed; do
  ln -s "$(command -v "$tool")" "$tmp/bin/$tool"
done
failures=0
expect() {
  local want=$1 stream=$2
  shift 2
  set +e
  PATH=$tmp/bin "$tmp/bin/bash" "$root/script/fuzz" "$@" >"$tmp/out" 2>"$tmp/err"
  local status=$?
  set -e
  if [ "$status" -ne "$want" ] || ! grep -q "^Usage: script/fuzz \[SECONDS\]" "$tmp/$stream"; then
    echo "FAIL: script/fuzz $*: status $status, out: $(cat "$tmp/out"), err: $(cat "$tmp/err")" >&2
    failures=$((failures + 1))
  fi
}
expect 0 out --help
for bad in 0 -5 x 2.5 "30 30" --seconds; do
  # shellcheck disable=SC2086
  expect 2 err $bad
done
[ "$failures" -eq 0 ] || exit 1
echo "script/fuzz: usage on --help, usage errors exit 2"
