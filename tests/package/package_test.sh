#!/usr/bin/env bash
# Makes the Debian package from the build tree given, checks what it holds
# and what lintian says of it, unpacks it into a temporary directory and runs
# the programs from there: epoch on one orbit, orlax-install --check on the
# sample four-disk set it carries, and orlax-install on a real run far
# enough to show that it finds the installer in its own tree.
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail
build="$1"
version="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/orlax-package-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$work/out/orlax_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package $deb"

# The control fields a package needs, dependencies computed from the binaries.
control="$(dpkg-deb -f "$deb")"
for field in Package Version Maintainer Description Depends Section; do
  grep -q "^$field: " <<<"$control" || fail "no $field field in: $control"
done
grep -q '^Depends: .*libc6' <<<"$control" || fail "Depends does not name libc6: $control"
# The Description names every program the package holds.
description="$(dpkg-deb -f "$deb" Description)"
# ("install" and "epoch" are looked for with orlax-install and orlax-epoch
# set apart, in which they would otherwise be found.)
apart="${description//orlax-/orlax_}"
for program in epoch install; do
  grep -qw "$program" <<<"$apart" || fail "the Description does not name $program: $description"
done
for program in orlax-epoch orlax-install; do
  grep -q -- "$program" <<<"$description" || fail "the Description does not name $program: $description"
done

# lintian, pedantic: no error, no warning and no hardening tag of any kind
# (other informational and pedantic tags are shown by scripts/package.sh).
lintian --pedantic --display-info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian reports errors or warnings"; }
if grep -i 'hardening' "$work/lintian.log" >&2; then fail "lintian reports a hardening tag"; fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/epoch usr/bin/orlax-epoch usr/bin/orlax-install usr/libexec/orlax/install \
            usr/share/man/man1/epoch.1.gz usr/share/man/man1/orlax-epoch.1.gz usr/share/man/man1/orlax-install.1.gz \
            usr/share/doc/orlax/copyright usr/share/doc/orlax/changelog.gz usr/share/doc/orlax/README.md \
            usr/share/doc/orlax/README.Debian \
            usr/share/doc/orlax/examples/four-disk/disk1/.label \
            usr/share/bash-completion/completions/orlax-epoch usr/share/bash-completion/completions/orlax-install \
            usr/share/zsh/vendor-completions/_orlax-epoch usr/share/zsh/vendor-completions/_orlax-install \
            usr/share/fish/vendor_completions.d/orlax-epoch.fish usr/share/fish/vendor_completions.d/orlax-install.fish; do
  [ -e "$root/$file" ] || fail "the package holds no /$file"
done
# Every path of the programs' package that README.Debian names is in the
# package (those of the library's and the module's packages are theirs).
while read -r named; do
  # A name that ends a pattern (disk*) names what it matches.
  [ -e "$root$named" ] || compgen -G "$root$named*" >/dev/null ||
    fail "README.Debian names $named, which the package does not hold"
done < <(grep -o '/usr/[A-Za-z0-9_./-]*' "$root/usr/share/doc/orlax/README.Debian" | sed 's|[./]*$||' |
         grep -v '^/usr/include' | sort -u)
for program in usr/bin/epoch usr/bin/orlax-epoch usr/bin/orlax-install usr/libexec/orlax/install; do
  if readelf -S "$root/$program" | grep -q '\.symtab'; then fail "/$program is not stripped"; fi
done
gzip -t "$root/usr/share/doc/orlax/changelog.gz" || fail "changelog.gz is no gzip file"
zcat "$root/usr/share/doc/orlax/changelog.gz" | head -n 1 | grep -q "^orlax ($version) " ||
  fail "the changelog does not start with version $version"

# epoch from the package.
got="$(printf '10\r\n100\r\n200\r\n' | "$root/usr/bin/epoch" 1950 2000 | tr -d '\r')"
want="Epoch 1950 to 2000 Converter
inclination? long. ascending node? argument of perihelion? 
inclination   9.998249
long. ascending node 100.662551
argument of perihelion 200.036237"
[ "$got" = "$want" ] || fail "epoch printed:
$got"

# orlax-epoch from the package: the same digits.
got="$(printf '10 100 200\n' | "$root/usr/bin/orlax-epoch")"
[ "$got" = "9.998249 100.662551 200.036237" ] || fail "orlax-epoch printed: $got"
# The sample orbits the man page names, reduced where it says they are.
orbits="$root/usr/share/doc/orlax/examples/orbits"
for file in README.md orbits.txt elements.txt orbits.csv orbits-semicolon.csv orbits.tsv MPCORB.DAT MPCORB.DAT.gz \
            comets.dat orbits.json orbits.jsonl; do
  [ -f "$orbits/$file" ] || fail "the package holds no sample orbits file $file"
done
grep -q '/usr/share/doc/orlax/examples/orbits/' "$(dirname "$0")/../../man/orlax-epoch.1" ||
  fail "the man page does not say where the sample orbits are"
"$root/usr/bin/orlax-epoch" --format mpc-minor --to 2050 "$orbits/MPCORB.DAT" >"$work/mpcorb-2050" ||
  fail "orlax-epoch did not reduce the packaged MPCORB.DAT"

# orlax-install --check on the sample set the package carries, in any order.
examples="$root/usr/share/doc/orlax/examples/four-disk"
"$root/usr/bin/orlax-install" --version | grep -q "^orlax-install (ORLAX) $version$" || fail "--version"
table="$("$root/usr/bin/orlax-install" --check "$examples/disk3" "$examples/disk1" "$examples/disk4" "$examples/disk2")" ||
  fail "orlax-install --check refused the sample four-disk set"
# (A path too long for one line of 80 columns with the rest stands on a line
# of its own, the rest under it: the lines are read joined.)
for n in 1 2 3 4; do
  grep -q "disk$n  *${n}SAMPLE  *$n  *four-disk, disk $n of 4" <<<"$(tr '\n' ' ' <<<"$table")" || fail "no line for disk $n in:
$table"
done
[ -z "$(awk 'length > 80' <<<"$table")" ] || fail "the table is wider than 80 columns:
$table"
status=0
"$root/usr/bin/orlax-install" --check "$examples/disk1" "$examples/disk2" 2>/dev/null >/dev/null || status=$?
[ "$status" -eq 65 ] || fail "an incomplete set gave $status, not 65"

# Without a terminal the front end refuses to start the installer (1) once it
# has found it in the package's own libexec (127 if not).
status=0
"$root/usr/bin/orlax-install" --yes --hd "$work/hd" "$root/usr/share/doc/orlax/examples/one-disk/disk1" \
  </dev/null >"$work/run.log" 2>&1 || status=$?
[ "$status" -eq 1 ] || { cat "$work/run.log" >&2; fail "the run without a terminal gave $status, not 1"; }
# Without its libexec the front end finds no installer (127) and never runs
# a program named install in its own directory, which in /usr/bin is the
# system's install command.
mv "$root/usr/libexec/orlax/install" "$work/installer"
printf '#!/bin/sh\ntouch "%s"\n' "$work/beside-ran" >"$root/usr/bin/install"
chmod +x "$root/usr/bin/install"
status=0
"$root/usr/bin/orlax-install" --yes --hd "$work/hd" "$root/usr/share/doc/orlax/examples/one-disk/disk1" \
  </dev/null >"$work/run.log" 2>&1 || status=$?
[ "$status" -eq 127 ] || { cat "$work/run.log" >&2; fail "with no installer the run gave $status, not 127"; }
[ ! -e "$work/beside-ran" ] || fail "the front end ran the install beside it in /usr/bin"
echo "package test: $(basename "$deb") holds and runs epoch, orlax-epoch and orlax-install"
