#!/usr/bin/env bash
# The example session of docs/sessions.md and the sessions the fuzzer starts from replay
# identically with the application as built, and the document's --dump-state lines are all that
# the application prints for its example, with the same names for the bodies of both frames.
set -euo pipefail
root=$1
harness=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The document's first fenced block is the example session.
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

# Every later block that runs --dump-state on the example shows all the lines it prints.
dumps=()
for n in $(seq 3 2 99); do
  block "$n" >"$tmp/block"
  [ -s "$tmp/block" ] || break
  frame=$(sed -nE '1s/^\$ build\/harness --replay example\.session --dump-state ([0-9]+)$/\1/p' "$tmp/block")
  [ -n "$frame" ] || continue
  tail -n +2 "$tmp/block" >"$tmp/expected-$frame"
  "$harness" --replay "$tmp/example.session" --dump-state "$frame" >"$tmp/dump-$frame"
  diff "$tmp/expected-$frame" "$tmp/dump-$frame" >&2 ||
    fail "docs/sessions.md shows another state of frame $frame than the application prints"
  dumps+=("$frame")
done
[ "${#dumps[@]}" -ge 2 ] || fail "docs/sessions.md shows --dump-state of fewer than two frames"

# The bodies' names, without what they are now, one a line.
names() { sed -nE 's/^body ([^:(]*[^:( ]).*/\1/p' "$tmp/dump-$1"; }
particles() { names "$1" | grep -c '^particle ' || true; }
first=${dumps[0]} last=${dumps[${#dumps[@]} - 1]}
for frame in "${dumps[@]}"; do
  [ -z "$(names "$frame" | sort | uniq -d)" ] || fail "frame $frame names two bodies alike: $(names "$frame" | sort | uniq -d)"
  [ "$(names "$frame" | wc -l)" -eq "$(sed -nE 's/^bodies ([0-9]+) .*/\1/p' "$tmp/dump-$frame")" ] ||
    fail "frame $frame does not show every body"
done
[ "$(particles "$last")" -gt "$(particles "$first")" ] ||
  fail "no particles came between the documented frames $first and $last"
# Bodies that stand still keep their whole line, and every name of the earlier frame is still there.
missing=$(names "$first" | grep -vxF -f <(names "$last") || true)
[ -z "$missing" ] || fail "names of frame $first gone by frame $last: $missing"
grep -E '^body [^:]*: static ' "$tmp/dump-$first" | grep -vxF -f "$tmp/dump-$last" >&2 &&
  fail "a static body's line changed between frames $first and $last"
echo "session examples: the document's example and $(ls "$root"/check/fuzz/corpus/*.session | wc -l) corpus sessions replay identically; its dumps of frames ${dumps[*]} are what the application prints"
