#!/usr/bin/env bash
# script/test with DISPLAY naming a running X server leaves that server alone: an instance of
# the application started there first, which a check pressing Escape in "the" window would
# end, is still running with its window afterwards.
set -euo pipefail
root=$1
build=$2
tmp=$(mktemp -d)
xvfb=""
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# An X server of its own stands in for the person's desktop.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
for _ in $(seq 300); do
  [ -s "$tmp/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$tmp/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
display=":$(head -n1 "$tmp/display")"
[ "$display" != ":" ] || { echo "Xvfb named no display" >&2; exit 1; }

DISPLAY=$display "$build/harness" &
app=$!
# Waits for its window and its first picture.
DISPLAY=$display "$build/check/xcapture/harness_screenshot" --timeout 30 --settle 0 --harness "$tmp/before.png"

# One check that finds the application's window by title and presses Escape in it.
cat >"$tmp/CTestTestfile.cmake" <<EOF
add_test(escape "$build/check/e2e/check_e2e" "--gtest_filter=HarnessWindow.EscapeEndsTheProcessWithStatusZero")
EOF
if ! DISPLAY=$display env -u HARNESS_TEST_SERVER -u HARNESS_TEST_DISPLAY HARNESS_TEST_BUILT=1 HARNESS_SKIP_SANITIZE=1 \
  "$root/script/test" --test-dir "$tmp" >"$tmp/test.log" 2>&1; then
  cat "$tmp/test.log" >&2
  echo "FAIL: script/test failed" >&2
  exit 1
fi
grep -q "100% tests passed, 0 tests failed out of 1" "$tmp/test.log" || { cat "$tmp/test.log" >&2; echo "FAIL: the check did not run" >&2; exit 1; }

kill -0 "$app" 2>/dev/null || { echo "FAIL: the instance on $display was ended" >&2; exit 1; }
DISPLAY=$display "$build/check/xcapture/harness_screenshot" --timeout 5 --settle 0 --harness "$tmp/after.png" ||
  { echo "FAIL: its window is gone" >&2; exit 1; }
echo "script/test left $display alone"
