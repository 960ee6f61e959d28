#!/usr/bin/env bash
# script/soak's command line: --help gives the usage on standard output with status 0, and a
# bad argument gives it on standard error with status 2; either way nothing is installed,
# built or run.
set -euo pipefail
root=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Without a cmake, an apt-get or an xvfb-run to be found, any attempt to do more would fail.
mkdir "$tmp/bin"
for tool in bash cat dirname; do
  ln -s "$(command -v "$tool")" "$tmp/bin/$tool"
done
failures=0
soak() {
  set +e
  PATH=$tmp/bin "$tmp/bin/bash" "$root/script/soak" "$@" >"$tmp/out" 2>"$tmp/err"
  status=$?
  set -e
}
expect() {
  local want=$1 stream=$2
  shift 2
  soak "$@"
  if [ "$status" -ne "$want" ] || ! grep -q "^usage: script/soak \[MINUTES\]" "$tmp/$stream"; then
    echo "FAIL: script/soak $*: status $status, out: $(cat "$tmp/out"), err: $(cat "$tmp/err")" >&2
    failures=$((failures + 1))
  fi
}
expect 0 out --help
for bad in 0 -3 x 1.5 07 "10 20" --minutes; do
  # shellcheck disable=SC2086
  expect 2 err $bad
done
[ "$failures" -eq 0 ] || exit 1
echo "script/soak: usage on --help, usage errors exit 2"
