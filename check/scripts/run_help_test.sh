#!/usr/bin/env bash
# script/run --help says what the script does, on standard output with status 0, and does
# nothing else: no installing, no building, no application started.
set -euo pipefail
root=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Without a cmake or an apt-get to be found, any attempt to build or install would fail.
mkdir "$tmp/bin"
for tool in bash cat dirname; do
  ln -s "$(command -v "$tool")" "$tmp/bin/$tool"
done
set +e
PATH=$tmp/bin DISPLAY= "$tmp/bin/bash" "$root/script/run" --help >"$tmp/out" 2>"$tmp/err"
status=$?
set -e
[ "$status" -eq 0 ] || { echo "FAIL: status $status: $(cat "$tmp/err")" >&2; exit 1; }
[ ! -s "$tmp/err" ] || { echo "FAIL: $(cat "$tmp/err")" >&2; exit 1; }
for words in "usage: script/run" "builds it in Release" "build/harness --help" "build/screenshot.png"; do
  grep -qF "$words" "$tmp/out" || { echo "FAIL: the usage does not say \"$words\"" >&2; cat "$tmp/out" >&2; exit 1; }
done
echo "script/run --help: usage given, nothing done"
