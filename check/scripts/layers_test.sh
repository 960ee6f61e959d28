#!/usr/bin/env bash
# script/layers: the checkout's app/ passes, and each fault planted in a copy of app/ fails it
# with the line that names the fault: an include up to a higher layer, a circle within a layer,
# a room without a layer, an extern declaration.
set -euo pipefail
root=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

run() {
  set +e
  bash "$root/script/layers" "$@" >"$tmp/out" 2>"$tmp/err"
  status=$?
  set -e
}

run "$root"
if [ "$status" -ne 0 ] || ! grep -q "none up to a higher layer, no circle, no extern declaration" "$tmp/out"; then
  fail "the checkout's app/: status $status: $(tail -5 "$tmp/out")"
fi
grep -q "^layer 2 (frame loop): Shell$" "$tmp/out" || fail "the frame loop is not drawn alone on layer 2: $(cat "$tmp/out")"

# name | file of the copy | line added to it | what the output must say
cases=(
  'include up|app/InputBindings.cpp|#include "app/Shell.h"|InputBindings (4) -> Shell (2)   <- UP from layer 4 to layer 2'
  'circle in a layer|app/VideoRecorder.cpp|#include "app/FrameCapture.h"|circle: '
  'room without a layer|app/Extra.cpp|#include "app/ShellState.h"|no layer: Extra'
  'extern declaration|app/ControlPanel.cpp|extern void Exit(int code);|extern declarations in app/:'
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name file line expected <<<"$entry"
  rm -rf "$tmp/copy"
  mkdir "$tmp/copy"
  cp -r "$root/app" "$tmp/copy/app"
  echo "$line" >>"$tmp/copy/$file"
  run "$tmp/copy"
  if [ "$status" -ne 1 ] || ! grep -qF -- "$expected" "$tmp/out"; then
    fail "$name: status $status, want 1 and \"$expected\": $(tail -5 "$tmp/out")"
  fi
done

run --help
[ "$status" -eq 0 ] && grep -q "^usage: script/layers \[ROOT\]" "$tmp/out" || fail "--help: status $status"
run "$tmp/copy" extra
[ "$status" -eq 2 ] && grep -q "^usage: script/layers \[ROOT\]" "$tmp/err" || fail "two arguments: status $status"
run "$tmp/nowhere"
[ "$status" -eq 2 ] && grep -q "no such folder" "$tmp/err" || fail "a root without app/: status $status"

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "layers: the checkout passes and every planted fault fails it"
