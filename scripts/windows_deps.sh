#!/usr/bin/env bash
# Builds the Windows dependencies that Debian has no MinGW build of, from Debian's own source
# packages, into build-win/deps/<key>/ (include/, lib/), and prints that folder. The key is a
# hash of every input (this script, the toolchain file, the compiler, the source versions), so
# a second run with the same inputs only prints the folder. The versions are those of the
# Linux build's -dev packages, so both builds use the same libraries.
#   libzip: static, deflate through zlib (libz-mingw-w64-dev); bzip2, lzma and crypto off
#   cpp-httplib: split into a header and one compiled source with its own split.py, as Debian's
#   Linux package is (the whole single header in every file that includes it would cost
#   minutes of compiling), and built static
#   nlohmann-json: a copy of the host's headers, kept apart from the host's other headers
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mingw=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64-x86_64.cmake

src_version() { dpkg-query -W -f='${source:Version}' "$1"; }
zip_v=$(src_version libzip-dev)
http_v=$(src_version libcpp-httplib-dev)
key=$( {
  cat "$0" "$toolchain"
  $mingw-g++-posix --version | head -1
  dpkg-query -W -f='${Version}\n' libz-mingw-w64-dev nlohmann-json3-dev
  echo "libzip $zip_v cpp-httplib $http_v"
} | sha256sum | cut -c1-16)
prefix=$root/build-win/deps/$key
if [[ -f $prefix/.done ]]; then
  echo "$prefix"
  exit 0
fi

# A build for other inputs is of no further use.
rm -rf "$root/build-win/deps"
work=$root/build-win/deps/work-$key
mkdir -p "$work/apt/lists/partial" "$work/apt/archives/partial" "$work/src"

# A private source list for the same Debian mirror as the machine's own, so apt's set-up on
# this machine is left as it is. apt checks every file against the signed index.
mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' 2>/dev/null |
  grep -m1 -v security || true)
mirror=${mirror:-http://deb.debian.org/debian/}
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" \
  >"$work/apt/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache::Archives=$work/apt/archives"
  -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root -qq)
apt-get "${apt_opts[@]}" update >&2
(cd "$work/src" && apt-get "${apt_opts[@]}" source "libzip=$zip_v" "cpp-httplib=$http_v" >&2)

mkdir -p "$prefix/include" "$prefix/lib"
httplib_dir=$(find "$work/src" -maxdepth 1 -type d -name 'cpp-httplib-*' | head -1)
python3 "$httplib_dir/split.py" -o "$work/httplib-split" >&2
cp "$work/httplib-split/httplib.h" "$prefix/include/"
$mingw-g++-posix -std=c++20 -O2 -DWIN32_LEAN_AND_MEAN -D_WIN32_WINNT=0x0A00 \
  -I"$work/httplib-split" -c "$work/httplib-split/httplib.cc" -o "$work/httplib.o"
$mingw-ar rcs "$prefix/lib/libhttplib.a" "$work/httplib.o"
# nlohmann-json is headers alone: the host's copy, apart from the host's other headers.
cp -r /usr/include/nlohmann "$prefix/include/"

zip_dir=$(find "$work/src" -maxdepth 1 -type d -name 'libzip-*' | head -1)
cmake -S "$zip_dir" -B "$work/libzip-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
  -DZLIB_LIBRARY="/usr/$mingw/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$mingw/include" >&2
cmake --build "$work/libzip-build" >&2
cmake --install "$work/libzip-build" >&2

rm -rf "$work"
touch "$prefix/.done"
echo "$prefix"
