#!/usr/bin/env bash
# cpp-httplib as both builds compile it: Debian's source package (deps/cpp-httplib/version)
# with our patch to its multipart reader (deps/cpp-httplib/multipart-reader.patch), in DEST:
#   DEST/src/httplib.h     the whole patched single header (the reader's tests include it)
#   DEST/split/httplib.h   the header and the one compiled source that the programs build,
#   DEST/split/httplib.cc  split with the package's own split.py, as Debian's package is
# Prints DEST. Needs dpkg-dev (dpkg-source, patch) and python3; fetches only what is not in the
# cache of scripts/debian_source.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:?usage: $0 DEST}
version=$(<"$root/deps/cpp-httplib/version")

bash "$root/scripts/debian_source.sh" cpp-httplib "$version" "$dest/src" >/dev/null
patch -s -d "$dest/src" -p1 --no-backup-if-mismatch <"$root/deps/cpp-httplib/multipart-reader.patch"
rm -rf "$dest/split"
python3 "$dest/src/split.py" -o "$dest/split" >/dev/null
echo "$dest"
