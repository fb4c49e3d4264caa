#!/usr/bin/env bash
# Tries the Debian package as a new user would, in a fresh minimal Debian 12
# (a debootstrap minbase chroot): apt-get installs it with its dependencies;
# covercal and pctlimit with piped answers, covercal's F1 help through a
# pseudo-terminal from an empty folder, and orderstat work; the classroom's
# service is installed, not enabled; apt-get remove leaves none of its files
# but the conffile, and purge takes that too.
# Usage, as root: scripts/deb-check.sh [PACKAGE.deb]   (without one: make deb)
# The debootstrapped tree is kept as a tarball in $PCSTATS_CACHE (default
# ~/.cache/pcstats), so a rerun skips debootstrap; delete it to start afresh.
# Exit status: 0 when every check passed, 1 when one failed, 77 when this
# machine cannot run the check (not root, or no debootstrap).
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
suite=bookworm
mirror=${PCSTATS_MIRROR:-http://deb.debian.org/debian}
arch=$(dpkg --print-architecture)
cache=${PCSTATS_CACHE:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/pcstats}
tarball=$cache/$suite-minbase-$arch.tar.gz
started=$(date +%s)

say() { echo "deb-check: $*"; }
if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null; then
  say "skipped: needs root and debootstrap" >&2
  exit 77
fi

deb=${1:-}
if [ -z "$deb" ]; then
  make -s -C "$src" deb >/dev/null
  deb=$src/$(cd "$src/build-deb" && ls pcstats_*_"$arch".deb)
fi
deb=$(realpath -- "$deb")

work=$(mktemp -d /tmp/pcstats-deb-check.XXXXXX)
root=$work/root
cleanup() {
  for m in "$root/dev/pts" "$root/proc"; do
    mountpoint -q "$m" 2>/dev/null && umount -l "$m"
  done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

# The minimal Debian: unpacked from the cache, or made and then cached.
mkdir "$root"
if [ -f "$tarball" ]; then
  tar -xzf "$tarball" -C "$root" --numeric-owner
  say "minbase $suite unpacked from $tarball"
else
  debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { cat "$work/debootstrap.log" >&2; exit 1; }
  mkdir -p "$cache"
  tar -czf "$tarball.part" -C "$root" --numeric-owner . && mv "$tarball.part" "$tarball"
  say "minbase $suite made by debootstrap from $mirror, cached in $tarball"
fi
if ! mount -t proc proc "$root/proc" 2>/dev/null ||
   ! mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts" 2>/dev/null; then
  say "skipped: this machine lets no /proc or /dev/pts be mounted in a chroot" >&2
  exit 77
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
mkdir -p "$root/root/work" "$root/root/empty"

# A command in the chroot, with the environment of a fresh login.
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=xterm LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
# Every path of the tree but the kernel's, apt's and dpkg's state and scratch folders.
file_list() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./root -o -path ./run \
     -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/cache -o -path ./var/log \) -prune -o -print) |
    sort
}
fail=0
check() {  # check DESCRIPTION FUNCTION: runs the function, says how it went
  if "$2"; then say "ok: $1"; else say "FAILED: $1" >&2; fail=1; fi
}
same_file() {  # same_file EXPECTED PATH: the file holds exactly the text
  printf '%s' "$1" | cmp -s - "$2" || { diff <(printf '%s' "$1") "$2" >&2 || true; return 1; }
}

file_list >"$work/before"
package=$(basename "$deb")
if ! in_root sh -c "apt-get update -q && cd /tmp && apt-get install -y -q ./$package" >"$work/apt.log" 2>&1; then
  cat "$work/apt.log" >&2
  say "FAILED: apt-get install ./$package" >&2
  exit 1
fi
say "ok: apt-get install ./$package installed it and $(( $(grep -c '^Setting up' "$work/apt.log") - 1 )) dependencies"
in_root dpkg-query -L pcstats | sed 's|^|.|' | sort >"$work/package-files"

covercal_piped() {
  in_root sh -c 'cd /root/work && printf "93\n1\n93\n        " | covercal c.txt >/dev/null' &&
    same_file 'Distribution-Free Statistical Confidence Calculations for...
Sample Size = 93
Lower Order Statistic Number = 1
Upper Order Statistic Number = 93
The Confidence Level calculation for each of the 7 increasing Probability
Content values will require the evaluation of 2 Binomial terms.
Confidence in minimum content  20.0% is 100.0%.
Confidence in minimum content  40.0% is 100.0%.
Confidence in minimum content  60.0% is 100.0%.
Confidence in minimum content  80.0% is 100.0%.
Confidence in minimum content  90.0% is  99.9%.
Confidence in minimum content  95.0% is  95.0%.
Confidence in minimum content  99.0% is  23.8%.

' "$root/root/work/c.txt"
}
pctlimit_piped() {
  in_root sh -c 'cd /root/work && printf "95\n59\n90\n" | pctlimit p.txt >/dev/null' &&
    same_file 'Distribution-Free Upper Limit Confidence Calculations for...
	Percentile Level = 95.0
	Sample Size = 59
	Low-Confidence Threshold = 90.0
Upper Order Statistic   59 has Confidence Level =  95.2%.
Upper Order Statistic   58 has Confidence Level =  80.1%.' "$root/root/work/p.txt"
}
orderstat_size() {
  in_root orderstat size --content 95 --confidence 95 | grep -q '^sample size n *93$'
}
check "covercal with piped answers writes the expected results file" covercal_piped
check "pctlimit with piped answers writes the expected results file" pctlimit_piped
check "orderstat size --content 95 --confidence 95 prints n = 93" orderstat_size

# F1 help through a pseudo-terminal (script, from util-linux, is in minbase):
# F1, topic 1, Esc back to the menu, Esc to the about box, a key back to the
# question; then Enter three times and the eight key waits of the chart.
screen=$work/screen
# The first topic's first line of text, which only its page shows.
page_text=$(sed -n '/^@topic general$/,/^----$/p' "$src/help/covercal.txt" | sed -n '3,$p' | grep -m1 '[a-z]' |
  sed 's/^ *//' | cut -c1-40)
seen() {  # waits up to 20 s for the text to appear on the terminal
  local i
  for i in $(seq 200); do grep -aqF -- "$1" "$screen" && return 0; sleep 0.1; done
  echo "not on the terminal: $1" >>"$work/keys.log"
  return 1
}
keys() {
  seen "Enter Sample Size:" && printf '\033OP' && seen "HELP  INDEX" && printf 1 && seen "$page_text" &&
    { sleep 0.5; printf '\033'; sleep 0.5; printf '\033'; sleep 0.5; printf x; sleep 0.5; printf '\r\r\r'; } &&
    for i in 1 2 3 4 5 6 7 8; do sleep 0.3; printf ' '; done && seen "written to outfile"
}
help_in_terminal() {
  : >"$screen"
  keys | timeout 60 chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root TERM=xterm LANG=C.UTF-8 \
    sh -c 'cd /root/empty && script -qfec covercal /dev/null' >"$screen" 2>&1 || true
  ! [ -s "$work/keys.log" ] || { cat "$work/keys.log" >&2; return 1; }
}
results_beside_no_help() {
  [ "$(ls "$root/root/empty")" = covercal.sav ] && grep -q '^Sample Size = 50$' "$root/root/empty/covercal.sav"
}
check "F1 in a terminal, from an empty folder, opens covercal's help (\"$page_text...\")" help_in_terminal
check "that run wrote covercal.sav and took no help file from its folder" results_beside_no_help

# The service's unit is installed, neither enabled nor started, beside its
# options in /etc/default, a conffile readable by all that holds no token.
service_installed_not_enabled() {
  [ -f "$root/lib/systemd/system/pcstats-classroom.service" ] &&
    [ "$(stat -c '%a %U' "$root/etc/default/pcstats-classroom")" = "644 root" ] &&
    ! grep -v '^#' "$root/etc/default/pcstats-classroom" | grep -q -- --token &&
    grep -qx /etc/default/pcstats-classroom "$root/var/lib/dpkg/info/pcstats.conffiles" &&
    ! find "$root/etc/systemd" -name pcstats-classroom.service 2>/dev/null | grep . >&2
}
check "the classroom's unit is installed and not enabled; /etc/default holds no token" service_installed_not_enabled

# apt-get remove takes every file of the package but its conffiles, which
# purge takes too; the dependencies apt installed for it go with autoremove
# and leave the tree as it was.
removed_whole() {
  in_root apt-get remove -y -q pcstats >>"$work/apt.log" 2>&1 && file_list >"$work/after-remove" &&
    ! comm -12 "$work/package-files" "$work/after-remove" | comm -23 - "$work/before" |
      grep -vx ./etc/default/pcstats-classroom | grep . >&2
}
autoremoved_to_before() {
  in_root apt-get purge -y -q pcstats >>"$work/apt.log" 2>&1 &&
    in_root apt-get autoremove --purge -y -q >>"$work/apt.log" 2>&1 && file_list >"$work/after-autoremove" &&
    diff "$work/before" "$work/after-autoremove" >&2
}
check "apt-get remove pcstats leaves none of its files but /etc/default/pcstats-classroom" removed_whole
check "apt-get purge and autoremove --purge then leave the files as before the install" autoremoved_to_before

say "took $(( $(date +%s) - started )) s"
exit $fail
