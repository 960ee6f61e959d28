#!/usr/bin/env bash
# The example session of docs/sessions.md and the sessions the fuzzer starts from replay
# identically with the application as built, and the document's --dump-state lines are what
# the application prints for its example.
set -euo pipefail
root=$1
harness=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The document's first fenced block is the example session; its second shows --dump-state.
block() { awk -v want="$1" '/^```/ { n++; next } n == want' "$root/docs/sessions.md"; }
block 1 >"$tmp/example.session"
[ -s "$tmp/example.session" ] || fail "no example session in docs/sessions.md"

replays() {
  "$harness" --replay "$1" --check >"$tmp/out" 2>&1 || fail "$2 does not replay identically: $(tail -3 "$tmp/out")"
}
replays "$tmp/example.session" "the example of docs/sessions.md"
for session in "$root"/check/fuzz/corpus/*.session; do
  replays "$session" "$session"
done

block 3 | grep -v -e '^\$ ' -e '^\.\.\.$' >"$tmp/expected"
[ -s "$tmp/expected" ] || fail "no --dump-state lines in docs/sessions.md"
frame=$(sed -nE 's/^frame ([0-9]+) hash .*/\1/p' "$tmp/expected")
"$harness" --replay "$tmp/example.session" --dump-state "$frame" >"$tmp/dump"
head -n "$(wc -l <"$tmp/expected")" "$tmp/dump" | diff "$tmp/expected" - >&2 ||
  fail "docs/sessions.md shows another state of frame $frame than the application prints"
echo "session examples: the document's example and $(ls "$root"/check/fuzz/corpus/*.session | wc -l) corpus sessions replay identically"
