#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes the Debian package: the programs and the libretro core built with Debian's hardening
# flags (dpkg-buildflags) into a build of their own, installed under /usr, stripped, the manual
# pages and changelogs compressed, the dependencies found by dpkg-shlibdeps, the control file
# made by dpkg-gencontrol. Prints the package's path.
#
# Usage: scripts/make-deb.sh [BUILD-DIR]    (default: build-deb/; the package lands in it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${1:-$root/build-deb}" && cd "${1:-$root/build-deb}" && pwd)
"$root/scripts/setup.sh" window tools deb
umask 022

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { (cd "$root" && dpkg-buildflags --get "$1"); }
if [ ! -f "$build/CMakeCache.txt" ]; then
  CXXFLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" LDFLAGS="$(flags LDFLAGS)" \
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DVESMAR_TESTS=OFF -DVESMAR_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" >/dev/null

# The package's tree, as dpkg-gencontrol and dpkg-shlibdeps expect it beside debian/.
pkg=$build/packaging
stage=$pkg/debian/vesmar
rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" >/dev/null
# Every program of the tree and the libretro core (a shared object, not executable), wherever
# an install rule put them; a shared object keeps the symbols it is loaded by.
mapfile -t programs < <(find "$stage" -type f -exec sh -c 'head -c 4 "$1" | grep -q "^.ELF"' _ {} \; -print | LC_ALL=C sort)
[ ${#programs[@]} -gt 0 ] || { echo "make-deb: no programs installed" >&2; exit 1; }
for program in "${programs[@]}"; do
  case $program in
  *.so) strip --remove-section=.comment --remove-section=.note --strip-unneeded "$program" ;;
  *) strip --remove-section=.comment --remove-section=.note "$program" ;;
  esac
done
find "$stage/usr/share/man" -type f -name '*.[0-9]*' ! -name '*.gz' -exec gzip -9n {} +
doc=$stage/usr/share/doc/vesmar
gzip -9n "$doc/changelog"
gzip -9nc "$pkg/debian/changelog" >"$doc/changelog.Debian.gz"
install -D -m 644 "$root/packaging/lintian-overrides" "$stage/usr/share/lintian/overrides/vesmar"

mkdir -p "$stage/DEBIAN"
(
  cd "$pkg"
  dpkg-shlibdeps -Tdebian/substvars "${programs[@]}"
  dpkg-gencontrol -pvesmar -Pdebian/vesmar -Tdebian/substvars
)
(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/md5sums"

version=$(cd "$pkg" && dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=$build/vesmar_${version}_${arch}.deb
rm -f "$build"/vesmar_*.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb.part" >/dev/null
mv -f "$deb.part" "$deb"
echo "$deb"
