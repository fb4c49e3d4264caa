#!/usr/bin/env bash
# Times `orderstat limits` beside the one-thread floor and numpy on ten million values, one
# a line and as column 2 of a 3-column CSV: the median wall time of RUNS runs of each, on all
# cores and on the cores of each CPUS list (taskset), e.g.
#   orderstat/bench/compare_limits.sh build/bin "0,1 0"
# numpy comes from python3-numpy and is left out when missing.
set -eu
bin=${1:-build/bin}
cpus_lists=${2:-0,1}
runs=${RUNS:-5}
dir=$(mktemp -d /tmp/orderstat_compare.XXXXXX)
trap 'rm -rf "$dir"' EXIT
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 - "$dir" <<'PY'
import random, sys
random.seed(1)
d = sys.argv[1]
with open(d + "/one.txt", "w") as f:
    f.write("".join("%.6g\n" % random.gauss(100, 15) for _ in range(10**7)))
with open(d + "/three.csv", "w") as f:
    f.write("id,width,length\n")
    f.write("".join("%d,%.6g,%.6g\n" % (i, random.gauss(100, 15), random.gauss(50, 5))
                    for i in range(10**7)))
PY
have_numpy=no
/usr/bin/python3 -c 'import numpy' 2>/dev/null && have_numpy=yes

# The median of the wall times, in seconds, of running the command `runs` times.
median() {
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

report() {  # label, then the taskset prefix (empty for all cores)
  local label=$1; shift
  for input in "one.txt 1" "three.csv 2"; do
    set -- "$@"
    read -r file column <<<"$input"
    local o f n=-
    o=$(median "$@" "$bin/orderstat" limits "$dir/$file" --column "$column" --content 99 \
        --confidence 95)
    f=$(median "$@" "$bin/orderstat_floor" "$dir/$file" "$column")
    if [ "$have_numpy" = yes ]; then
      if [ "$column" = 1 ]; then n=$(median "$@" /usr/bin/python3 "$here/numpy_limits.py" "$dir/$file")
      else n=$(median "$@" /usr/bin/python3 "$here/numpy_limits.py" "$dir/$file" "$column"); fi
    fi
    [ "$n" = - ] || n=$(printf '%6.3f' "$n")
    printf '%-14s %-10s orderstat %6.3f s   floor %6.3f s   numpy %s s\n' "$label" "$file" "$o" \
      "$f" "$n"
  done
}

echo "median of $runs runs, wall time; $(nproc) cores here"
report "all cores"
for cpus in $cpus_lists; do report "cpus $cpus" taskset -c "$cpus"; done
