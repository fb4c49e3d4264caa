#!/usr/bin/env bash
# Each kind of report opened in headless Chromium: it must load with no console error,
# and print to PDF. Screenshots and PDFs go to $SHOTS. Skips (77) without Chromium.
set -u
bin=$1 shots=$2
chromium=${CHROMIUM:-$(command -v chromium || true)}
[ -n "$chromium" ] || { echo "chromium not installed: skipped"; exit 77; }
mkdir -p "$shots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' 9.7 10.1 9.9 10.4 10.0 9.8 10.2 10.6 9.6 10.3 10.5 10.0 > "$work/<b>&x.txt"
declare -A asks=(
  [size]="size --content 95 --confidence 95 --outside 1"
  [ranks]="ranks -n 120 --content 90 --confidence 95"
  [content]="content -n 59 -r 1 -s n --confidence 90"
  [confidence]="confidence -n 59 -r 0 -s 59"
  [quantile]="quantile -n 30 --level 50 --confidence 95"
  [predict]="predict -n 59 -r 1 -s n --future 10 --at-least 9"
  [percentile]="percentile -n 59 --level 95 --threshold 90"
)
failed=0
check() {  # name, then the page
  local name=$1 page=$2 log="$work/$1.log"
  "$chromium" --headless --no-sandbox --disable-gpu --enable-logging=stderr --v=0 \
    --screenshot="$shots/$name.png" --window-size=1000,1400 "file://$page" >"$log" 2>&1
  "$chromium" --headless --no-sandbox --disable-gpu --no-pdf-header-footer \
    --print-to-pdf="$shots/$name.pdf" "file://$page" >>"$log" 2>&1
  if grep -E 'CONSOLE|Uncaught|Failed to load|ERR_' "$log"; then
    echo "$name: errors in the browser"; failed=1
  fi
  [ -s "$shots/$name.png" ] || { echo "$name: no screenshot"; failed=1; }
  head -c 4 "$shots/$name.pdf" 2>/dev/null | grep -q '%PDF' || { echo "$name: no PDF"; failed=1; }
  if command -v pdftoppm >/dev/null; then
    pdftoppm -png -r 60 -f 1 -l 1 "$shots/$name.pdf" "$shots/$name-pdf" || failed=1
  fi
}
for name in "${!asks[@]}"; do
  "$bin" ${asks[$name]} --report "$work/$name.html" >/dev/null || { echo "$name: failed"; failed=1; }
  check "$name" "$work/$name.html"
done
(cd "$work" && "$bin" limits '<b>&x.txt' --content 50 --confidence 90 --report limits.html >/dev/null) ||
  { echo "limits: failed"; failed=1; }
check limits "$work/limits.html"
exit $failed
