#!/usr/bin/env bash
# Runs every test with ctest and prints only what matters: the failures with
# their output, a line per test program and ctest's summary. The whole log is
# kept in BUILD/test.log.
# Usage: scripts/run-tests.sh BUILD JOBS
set -u
build=$1
jobs=$2
log=$build/test.log
ctest --test-dir "$build" --output-on-failure -j "$jobs" >"$log" 2>&1
status=$?
# Drop the start lines and the passed tests' lines; everything else stays.
grep -v -E '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$|^Test project |^Internal ctest changing into directory' "$log" |
  cat -s
exit $status
