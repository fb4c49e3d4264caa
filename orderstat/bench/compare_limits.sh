#!/usr/bin/env bash
# Times `orderstat limits` beside the one-thread floor and numpy on ten million values (or
# VALUES of them), one a line and as column 2 of a 3-column CSV: the median wall time of RUNS
# runs of each, on all cores and on the cores of each CPUS list (taskset), with orderstat's
# bytes a second beside those of reading the file from the page cache 128 KB at a time, e.g.
#   orderstat/bench/compare_limits.sh build/bin "0,1 0"
#   VALUES=100000000 RUNS=3 orderstat/bench/compare_limits.sh build/bin 0
# numpy comes from python3-numpy and is left out when missing.
set -eu
bin=${1:-build/bin}
cpus_lists=${2:-0,1}
runs=${RUNS:-5}
values=${VALUES:-10000000}
dir=$(mktemp -d /tmp/orderstat_compare.XXXXXX)
trap 'rm -rf "$dir"' EXIT
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 - "$dir" "$values" <<'PY'
import random, sys
random.seed(1)
d, n = sys.argv[1], int(sys.argv[2])
step = 10**6  # written a million lines at a time
with open(d + "/one.txt", "w") as f:
    for start in range(0, n, step):
        f.write("".join("%.6g\n" % random.gauss(100, 15) for _ in range(min(step, n - start))))
with open(d + "/three.csv", "w") as f:
    f.write("id,width,length\n")
    for start in range(0, n, step):
        f.write("".join("%d,%.6g,%.6g\n" % (i, random.gauss(100, 15), random.gauss(50, 5))
                        for i in range(start, min(start + step, n))))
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

# Gigabytes a second of reading `bytes` in `seconds`.
rate() { printf '%.2f' "$(echo "scale=4; $1 / $2 / 1000000000" | bc)"; }

report() {  # label, then the taskset prefix (empty for all cores)
  local label=$1; shift
  for input in "one.txt 1" "three.csv 2"; do
    set -- "$@"
    read -r file column <<<"$input"
    local o f c n=- bytes
    bytes=$(stat -c %s "$dir/$file")
    o=$(median "$@" "$bin/orderstat" limits "$dir/$file" --column "$column" --content 99 \
        --confidence 95)
    c=$(median "$@" dd if="$dir/$file" of=/dev/null bs=128k status=none)
    f=$(median "$@" "$bin/orderstat_floor" "$dir/$file" "$column")
    if [ "$have_numpy" = yes ]; then
      if [ "$column" = 1 ]; then n=$(median "$@" /usr/bin/python3 "$here/numpy_limits.py" "$dir/$file")
      else n=$(median "$@" /usr/bin/python3 "$here/numpy_limits.py" "$dir/$file" "$column"); fi
    fi
    [ "$n" = - ] || n=$(printf '%6.3f' "$n")
    printf '%-14s %-10s orderstat %6.3f s (%s GB/s, cat %s GB/s)   floor %6.3f s   numpy %s s\n' \
      "$label" "$file" "$o" "$(rate "$bytes" "$o")" "$(rate "$bytes" "$c")" "$f" "$n"
  done
}

echo "median of $runs runs, wall time, $values values; $(nproc) cores here; $(uptime)"
report "all cores"
for cpus in $cpus_lists; do report "cpus $cpus" taskset -c "$cpus"; done
