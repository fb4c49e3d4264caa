#!/usr/bin/env bash
# Runs one libFuzzer target for a while: run-fuzz.sh TARGET SECONDS FOLDER.
# It runs inside FOLDER (the built programs' folder, where the help files are),
# keeps its corpus and any crash file in build-fuzz/, prints the last lines of
# its log, or the report when it fails, and exits with the fuzzer's status.
set -u
target=$1 seconds=$2 folder=$3
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/build-fuzz
mkdir -p "$out/corpus-$target"
log=$out/$target.log
(cd "$folder" && "$out/$target" -max_total_time="$seconds" -max_len=4096 -artifact_prefix="$out/" \
  "$out/corpus-$target" >/dev/null 2>"$log")
status=$?
if [ "$status" -eq 0 ]; then
  echo "$target: $(grep -E '^Done|DONE' "$log" | tail -n 1)"
else
  echo "$target failed:"
  grep -v '^#' "$log" | tail -n 60
fi
exit "$status"
