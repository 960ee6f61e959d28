#!/usr/bin/env bash
# script/bootstrap as a user who is not root, against stand-ins for dpkg-query, id, sudo and
# apt-get: which packages each use asks for, apt-get non-interactive through sudo although sudo
# resets the environment, and without sudo a message that names the packages and the one
# command to install them, with nothing run.
set -euo pipefail
root=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
bin=$tmp/bin
mkdir "$bin"
for tool in bash grep sed env cat; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
cat >"$bin/dpkg-query" <<EOF
#!$(command -v bash)
for package; do :; done
echo "\$package" >>"$tmp/queried"
case " \${MISSING:-} " in *" \$package "*) exit 1 ;; esac
printf 'install ok installed'
EOF
cat >"$bin/id" <<EOF
#!$(command -v bash)
echo 1000
EOF
cat >"$bin/apt-get" <<EOF
#!$(command -v bash)
echo "DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-unset} \$*" >>"$tmp/apt"
EOF
# Like sudo, runs the command with a reset environment.
cat >"$bin/sudo" <<EOF
#!$(command -v bash)
exec $(command -v env) -i PATH="\$PATH" "\$@"
EOF
chmod +x "$bin"/*

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

bootstrap() {
  rm -f "$tmp/apt" "$tmp/queried" "$tmp/out" "$tmp/err"
  touch "$tmp/apt" "$tmp/queried"
  set +e
  PATH=$bin MISSING="$MISSING" "$bin/bash" "$root/script/bootstrap" "$@" >"$tmp/out" 2>"$tmp/err"
  status=$?
  set -e
}

# With sudo: both apt-get runs are non-interactive, and only the missing packages are installed.
MISSING="libbox2d-dev valgrind"
bootstrap test
[ "$status" -eq 0 ] || fail "with sudo: exit status $status: $(cat "$tmp/err")"
[ "$(grep -c '^DEBIAN_FRONTEND=noninteractive ' "$tmp/apt")" -eq 2 ] || fail "apt-get not non-interactive: $(cat "$tmp/apt")"
grep -q '^DEBIAN_FRONTEND=noninteractive update' "$tmp/apt" || fail "no apt-get update: $(cat "$tmp/apt")"
grep -q "^DEBIAN_FRONTEND=noninteractive install .*--no-install-recommends libbox2d-dev valgrind\$" "$tmp/apt" ||
  fail "not the missing packages installed: $(cat "$tmp/apt")"
for unused in libbenchmark-dev libgmock-dev; do
  ! grep -qx "$unused" "$tmp/queried" || fail "$unused is asked for, and nothing uses it"
done

# Without sudo: the packages and the command, on standard error; nothing run.
rm "$bin/sudo"
bootstrap test
[ "$status" -eq 1 ] || fail "without sudo: exit status $status"
[ ! -s "$tmp/apt" ] || fail "without sudo apt-get ran: $(cat "$tmp/apt")"
grep -q "libbox2d-dev valgrind" "$tmp/err" || fail "the missing packages are not named: $(cat "$tmp/err")"
grep -qF "su -c 'apt-get update && apt-get install -y --no-install-recommends libbox2d-dev valgrind'" "$tmp/err" ||
  fail "no command to install them: $(cat "$tmp/err")"
! grep -q "command not found" "$tmp/err" || fail "$(cat "$tmp/err")"

# Running needs neither the tests' packages nor, with a display, the private X server: with
# only those missing there is nothing to install.
MISSING="valgrind libgtest-dev xvfb libxtst-dev openbox wmctrl"
bootstrap run
[ "$status" -eq 0 ] || fail "run: exit status $status: $(cat "$tmp/err")"
for unwanted in valgrind libgtest-dev xvfb libxtst-dev openbox wmctrl; do
  ! grep -qx "$unwanted" "$tmp/queried" || fail "run asks for $unwanted"
done
grep -qx libbox2d-dev "$tmp/queried" || fail "run does not ask for libbox2d-dev"
bootstrap headless
grep -qx xvfb "$tmp/queried" || fail "a run without a display does not ask for xvfb"
! grep -qx libgtest-dev "$tmp/queried" || fail "a run without a display asks for libgtest-dev"
# The checks of the keyboard focus switch windows under a real window manager.
bootstrap test
for wanted in openbox wmctrl; do
  grep -qx "$wanted" "$tmp/queried" || fail "the tests do not ask for $wanted"
done

# Nothing missing: silent, nothing run.
MISSING=""
bootstrap test
[ "$status" -eq 0 ] && [ ! -s "$tmp/out" ] && [ ! -s "$tmp/err" ] && [ ! -s "$tmp/apt" ] ||
  fail "with everything installed: status $status, output $(cat "$tmp/out" "$tmp/err")"

# The usage: asked for, on standard output; a wrong argument, on standard error with status 2.
bootstrap --help
[ "$status" -eq 0 ] && grep -q "script/bootstrap run" "$tmp/out" || fail "--help: status $status"
bootstrap bogus
[ "$status" -eq 2 ] && grep -q "script/bootstrap run" "$tmp/err" && [ ! -s "$tmp/out" ] ||
  fail "a wrong argument: status $status"

[ "$failures" -eq 0 ] || exit 1
echo "script/bootstrap: all cases passed"
