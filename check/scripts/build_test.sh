#!/usr/bin/env bash
# script/build with Ninja in a new folder, configured as script/run configures it: the
# application builds, and nothing of the tests is even configured. Into a folder made for
# another build tool it refuses, saying why, instead of failing inside cmake.
set -euo pipefail
root=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

CMAKE_GENERATOR=Ninja BUILD_DIR="$tmp/ninja" CMAKE_ARGS=-DHARNESS_TESTS=OFF BUILD_TARGETS=harness \
  "$root/script/build"
[ -x "$tmp/ninja/harness" ] || { echo "FAIL: no harness built" >&2; exit 1; }
if grep -q "check_demo\|harness_bench\|GTest" "$tmp/ninja/build.ninja"; then
  echo "FAIL: a build for running has the tests in it" >&2
  exit 1
fi

set +e
CMAKE_GENERATOR="Unix Makefiles" BUILD_DIR="$tmp/ninja" "$root/script/build" 2>"$tmp/err"
status=$?
set -e
[ "$status" -eq 2 ] && grep -q "configured for Ninja, not Unix Makefiles" "$tmp/err" ||
  { echo "FAIL: another generator for the same folder: status $status, $(cat "$tmp/err")" >&2; exit 1; }
echo "script/build: Ninja and a mismatched folder as expected"
