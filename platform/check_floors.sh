#!/usr/bin/env bash
# Checks that every file of platform/ sits in a floor and includes only its own
# floor and those below it. Usage: check_floors.sh ROOT (the folder that holds
# platform/); prints each wrong include and exits 1 when there is one.
set -u
root=$1
# What each floor may include, bottom first; files/ stands apart.
declare -A may=([pc]="pc" [term]="pc term" [keys]="pc term keys" [show]="pc term keys show"
                [kit]="pc term keys show kit" [files]="files")
status=0
for path in "$root"/platform/*.cpp "$root"/platform/*.h; do
  [ -e "$path" ] || continue
  echo "${path#"$root"/} is in no floor"
  status=1
done
for floor in "${!may[@]}"; do
  for path in "$root/platform/$floor"/*.cpp "$root/platform/$floor"/*.h; do
    [ -e "$path" ] || continue
    while IFS= read -r header; do
      to=${header#platform/}
      to=${to%%/*}
      [[ "$header" == platform/*/* && " ${may[$floor]} " == *" $to "* ]] && continue
      echo "${path#"$root"/} includes $header, which $floor may not include"
      status=1
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(platform\/[^"]*\)".*/\1/p' "$path")
  done
done
exit $status
