#!/usr/bin/env bash
# Builds the Debian package build/packages/vexmoor-push_<version>_amd64.deb in a build folder
# of its own (build-package/), with Debian's hardening flags, and checks it with lintian and
# appstreamcli. With --check it then installs the package on a fresh minimal Debian 12 root
# and tries it there (scripts/package_check.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
if [[ "${1:-}" == "--check" ]]; then check=1; fi

bash scripts/deps.sh --package
# The flags Debian builds its own packages with (hardening, fortify, relro), from dpkg.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DVXP_BUILD_TESTS=OFF \
  -DVXP_PACKAGE=ON -DVXP_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build build-package --target pushserver vexmoor-push vxp_package_docs
rm -f build-package/*.deb
(cd build-package && cpack -G DEB >/dev/null)
deb=$(ls build-package/vexmoor-push_*_amd64.deb)
mkdir -p build/packages
rm -f build/packages/vexmoor-push_*_amd64.deb
cp "$deb" build/packages/
deb=build/packages/$(basename "$deb")

# The metainfo as the package installs it, and the package as Debian's checker sees it.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$unpacked"/usr/share/applications/vexmoor-push.desktop
# No error and no warning; the informational tags left are named, with why, in the README.
lintian --fail-on error,warning --display-info "$deb"
echo "built: $deb"

if ((check)); then
  bash scripts/package_check.sh "$deb"
fi
