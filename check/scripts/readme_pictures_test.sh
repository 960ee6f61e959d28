#!/usr/bin/env bash
# The README's pictures are what the commands beside them make: each `build/harness ...
# --screenshot docs/NAME.png` line of the README's block of picture commands is run on an X
# server of its own, in the source folder and with a configuration folder of its own, its picture
# written to a scratch folder, and compared with docs/NAME.png within the software GL driver's
# tolerance; what a picture shows of the machine's own timings (the profile's figures and graphs)
# is left out. Every docs/*.png must come from one of the commands.
# Usage: readme_pictures_test.sh ROOT HARNESS PICTURE_DIFF; UPDATE=1 writes the pictures into
# ROOT/docs instead of comparing them.
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 ROOT HARNESS PICTURE_DIFF" >&2
  exit 2
fi
root=$1
harness=$2
diff_tool=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The block that follows the sentence introducing the pictures' commands.
awk '/^The pictures are taken from real runs/ { found = 1 } found && /^```/ { n++; next } found && n == 1' \
  "$root/README.md" | grep -E '^build/harness .*--screenshot docs/[^ ]+\.png' >"$tmp/commands" ||
  fail "the README names no command that makes a picture under docs/"

# What a picture shows of the machine's timings, as rectangles X,Y,W,H of the picture: in the
# profile's picture the overlay's eight profile lines after their labels, and the graphs with
# their figures in the tools window.
leave_out() {
  case "$1" in
    panel.png) echo "--leave-out 150,28,280,202 --leave-out 736,242,334,290" ;;
  esac
}

# One X server for all the runs, none of the person's; the runs come one after the other.
cat >"$tmp/run.sh" <<'RUN'
#!/usr/bin/env bash
set -euo pipefail
harness=$1
out=$2
shift 2
while read -r line; do
  picture=$(sed -nE 's/.*--screenshot docs\/([^ ]+\.png).*/\1/p' <<<"$line")
  read -r -a words <<<"${line#build/harness }"
  for i in "${!words[@]}"; do
    [ "${words[$i]}" = "docs/$picture" ] && [ "${words[$((i - 1))]}" = "--screenshot" ] && words[i]="$out/$picture"
  done
  "$harness" "${words[@]}" >"$out/$picture.log" 2>&1 || { echo "$line: exit status $?" >&2; cat "$out/$picture.log" >&2; exit 1; }
done
RUN
mkdir -p "$tmp/pictures" "$tmp/config"
(cd "$root" && XDG_CONFIG_HOME="$tmp/config" xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  bash "$tmp/run.sh" "$harness" "$tmp/pictures" <"$tmp/commands") || fail "a command of the README's pictures failed"

status=0
while read -r line; do
  picture=$(sed -nE 's/.*--screenshot docs\/([^ ]+\.png).*/\1/p' <<<"$line")
  [ -f "$tmp/pictures/$picture" ] || fail "'$line' wrote no picture"
  if [ "${UPDATE:-0}" = 1 ]; then
    cp "$tmp/pictures/$picture" "$root/docs/$picture"
    echo "docs/$picture made anew by: $line"
    continue
  fi
  # shellcheck disable=SC2046 # the options are words
  if report=$("$diff_tool" $(leave_out "$picture") "$root/docs/$picture" "$tmp/pictures/$picture"); then
    echo "docs/$picture: $report"
  else
    echo "FAIL: docs/$picture is not what '$line' makes: $report" >&2
    status=1
  fi
done <"$tmp/commands"
for picture in "$root"/docs/*.png; do
  grep -qF "docs/$(basename "$picture")" "$tmp/commands" || { echo "FAIL: no command of the README makes $picture" >&2; status=1; }
done
if [ "$status" -ne 0 ]; then
  echo "To make the pictures anew: UPDATE=1 $0 $*" >&2
  exit 1
fi
echo "readme pictures: $(wc -l <"$tmp/commands") pictures are what their commands make"
