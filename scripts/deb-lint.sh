#!/usr/bin/env bash
# Builds the Debian package with make deb into OUT_DIR (default: a fresh
# folder under /tmp), checks what it holds and runs lintian on it; any lintian
# error or warning fails. Usage: scripts/deb-lint.sh [OUT_DIR]
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$(mktemp -d /tmp/pcstats-deb.XXXXXX)}
mkdir -p "$out"
out=$(cd "$out" && pwd)
# A make started from make test must not take its parent's job slots.
env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C "$src" deb BUILD_DEB="$out/build" DEB_DIR="$out" \
  JOBS="${JOBS:-4}" >"$out/make-deb.log" 2>&1 || { cat "$out/make-deb.log"; exit 1; }

version=$(sed -n 's/^project(pcstats VERSION \([0-9]*\).*/\1/p' "$src/CMakeLists.txt")-1
deb="$out/pcstats_${version}_$(dpkg --print-architecture).deb"
fail=0
problem() { echo "deb-lint: $*" >&2; fail=1; }
[ -f "$deb" ] || { echo "deb-lint: no $deb; built: $(ls "$out"/*.deb 2>/dev/null)" >&2; exit 1; }

# What an install needs, where Debian wants it, owned by root.
listing=$(dpkg-deb --contents "$deb")
for path in usr/bin/covercal usr/bin/pctlimit usr/bin/orderstat \
            usr/share/pcstats/covercal.ndx usr/share/pcstats/covercal.hlp \
            usr/share/pcstats/pctlimit.ndx usr/share/pcstats/pctlimit.hlp \
            usr/share/man/man1/covercal.1.gz usr/share/man/man1/pctlimit.1.gz \
            usr/share/man/man1/orderstat.1.gz usr/share/man/man1/pcstats-classroom.1.gz \
            usr/share/doc/pcstats/copyright usr/share/doc/pcstats/changelog.Debian.gz \
            lib/systemd/system/pcstats-classroom.service etc/default/pcstats-classroom \
            usr/share/doc/pcstats/examples/pcstats-classroom.nginx; do
  grep -q " \./$path\$" <<<"$listing" || problem "the package lacks /$path"
done
not_root=$(grep -v ' root/root ' <<<"$listing" || true)
[ -z "$not_root" ] || problem "not owned by root:"$'\n'"$not_root"
# Dependencies come from dpkg-shlibdeps alone: every one is a library package.
depends=$(dpkg-deb --field "$deb" Depends)
grep -q 'libc6 (>=' <<<"$depends" || problem "no shared-library dependencies: Depends: $depends"
others=$(tr ',' '\n' <<<"$depends" | grep -v -E '^ *(lib[a-z0-9.+-]*|zlib1g) \(>= [^)]*\)$' || true)
[ -z "$others" ] || problem "dependencies that are not libraries: $others"

[ "$(dpkg-deb --info "$deb" conffiles)" = /etc/default/pcstats-classroom ] ||
  problem "the conffiles are not /etc/default/pcstats-classroom alone"

# The service's unit as installed: systemd-analyze finds no fault in it, and
# its sandbox rates an exposure of 2.5 or lower. verify wants the program and
# the man page of the unit on this machine: a copy of the unit names the
# unpacked program, and MANPATH the unpacked pages.
tree=$out/unpacked
rm -rf "$tree" && dpkg-deb -x "$deb" "$tree"
unit=$tree/lib/systemd/system/pcstats-classroom.service
mkdir -p "$out/verify"
sed "s|^ExecStart=/usr/bin/|ExecStart=$tree/usr/bin/|" "$unit" >"$out/verify/pcstats-classroom.service"
if cmp -s "$unit" "$out/verify/pcstats-classroom.service"; then
  problem "the unit starts no /usr/bin program"
elif ! verified=$(MANPATH=$tree/usr/share/man systemd-analyze verify "$out/verify/pcstats-classroom.service" 2>&1) ||
     [ -n "$verified" ]; then
  problem "systemd-analyze verify: $verified"
fi
if exposure=$(systemd-analyze security --offline=yes --threshold=25 "$unit" 2>&1); then
  echo "deb-lint: $(grep -o 'Overall exposure level.*' <<<"$exposure")"
else
  problem "systemd-analyze security rates the unit above 2.5:"$'\n'"$(grep -E '^✗|Overall' <<<"$exposure")"
fi

report=$(lintian --fail-on error,warning "$deb" 2>&1) || problem "lintian reports errors or warnings"
grep -v '^running with root privileges' <<<"$report" || true
[ $fail -eq 0 ] && echo "deb-lint: $deb is lintian clean"
exit $fail
