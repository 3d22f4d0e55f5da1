#!/usr/bin/env bash
# Builds the Windows dependencies that Debian has no MinGW build of, from Debian's own source
# packages (scripts/debian_source.sh, cached between builds), into build-win/deps/<key>/
# (include/, lib/), and prints that folder. The key is a hash of every input (these scripts,
# the toolchain file, the compiler, the source versions, our patch), so a second run with the
# same inputs only prints the folder. Both builds use the same libraries: libzip at the Linux
# build's libzip-dev version, cpp-httplib as the Linux build prepares it.
#   libzip: static, deflate through zlib (libz-mingw-w64-dev); bzip2, lzma and crypto off
#   cpp-httplib: scripts/httplib_source.sh (Debian's source with our multipart reader patch,
#   split into a header and one compiled source, as Debian's Linux package is: the whole single
#   header in every file that includes it would cost minutes of compiling), built static
#   nlohmann-json: a copy of the host's headers, kept apart from the host's other headers
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mingw=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64-x86_64.cmake

src_version() { dpkg-query -W -f='${source:Version}' "$1"; }
zip_v=$(src_version libzip-dev)
key=$( {
  cat "$0" "$toolchain" scripts/debian_source.sh scripts/httplib_source.sh \
    deps/cpp-httplib/version deps/cpp-httplib/multipart-reader.patch
  $mingw-g++-posix --version | head -1
  dpkg-query -W -f='${Version}\n' libz-mingw-w64-dev nlohmann-json3-dev
  echo "libzip $zip_v"
} | sha256sum | cut -c1-16)
prefix=$root/build-win/deps/$key
if [[ -f $prefix/.done ]]; then
  echo "$prefix"
  exit 0
fi

# A build for other inputs is of no further use.
rm -rf "$root/build-win/deps"
work=$root/build-win/deps/work-$key
mkdir -p "$work"
http_dir=$(bash scripts/httplib_source.sh "$work/httplib")
zip_dir=$(bash scripts/debian_source.sh libzip "$zip_v" "$work/libzip")

mkdir -p "$prefix/include" "$prefix/lib"
cp "$http_dir/split/httplib.h" "$prefix/include/"
$mingw-g++-posix -std=c++20 -O2 -DWIN32_LEAN_AND_MEAN -D_WIN32_WINNT=0x0A00 \
  -I"$http_dir/split" -c "$http_dir/split/httplib.cc" -o "$work/httplib.o"
$mingw-ar rcs "$prefix/lib/libhttplib.a" "$work/httplib.o"
# nlohmann-json is headers alone: the host's copy, apart from the host's other headers.
cp -r /usr/include/nlohmann "$prefix/include/"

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
