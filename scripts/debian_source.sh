#!/usr/bin/env bash
# Debian's own source packages for the libraries the project builds itself.
#   debian_source.sh PACKAGE VERSION DEST   unpacks the package into DEST (made afresh), with
#                                           Debian's patches, and prints the unpacked folder
#   debian_source.sh --fetch PACKAGE VERSION   only makes sure the package is in the cache
# The package's files are fetched once into a cache kept between builds and build folders
# ($VXP_SOURCE_CACHE, else ${XDG_CACHE_HOME:-~/.cache}/vexmoor-push/debian-sources); from then
# on nothing is fetched. They come through apt from the machine's own Debian mirrors (every
# suite of Debian's origin that apt already reads, security updates among them) with a private
# source list, so apt's set-up on this machine is left as it is; apt checks each file against
# the signed index, and dpkg-source checks them again against the .dsc at every unpacking.
set -euo pipefail

fetch_only=0
if [[ ${1:-} == --fetch ]]; then
  fetch_only=1
  shift
fi
if (($# != 3 - fetch_only)); then
  echo "usage: $0 PACKAGE VERSION DEST | --fetch PACKAGE VERSION" >&2
  exit 2
fi
pkg=$1 version=$2
cache=${VXP_SOURCE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vexmoor-push/debian-sources}
entry=$cache/${pkg}_$version
dsc=$entry/${pkg}_${version#*:}.dsc

fetch() {
  mkdir -p "$cache"
  local work
  work=$(mktemp -d "$cache/.fetch-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/apt/lists/partial" "$work/apt/archives/partial" "$work/files"
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
    'Created-By: Packages' 'Origin: Debian' 2>/dev/null | sort -u |
    while read -r uri release component; do
      echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $release $component"
    done >"$work/apt/sources.list"
  if [[ ! -s $work/apt/sources.list ]]; then
    local suite
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
      "http://deb.debian.org/debian/ $suite main" >"$work/apt/sources.list"
  fi
  local apt_opts=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache::Archives=$work/apt/archives"
    -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root -qq)
  apt-get "${apt_opts[@]}" update >&2
  (cd "$work/files" && apt-get "${apt_opts[@]}" source --download-only "$pkg=$version" >&2)
  # Complete or not at all: another build may look at the cache at the same time.
  mv -T "$work/files" "$entry" 2>/dev/null || [[ -f $dsc ]]
  rm -rf "$work"
  trap - EXIT
}

[[ -f $dsc ]] || fetch
if ((fetch_only)); then exit 0; fi

dest=$3
rm -rf "$dest"
mkdir -p "$(dirname "$dest")"
dpkg-source -q --no-copy -x "$dsc" "$dest" 2>&1 | grep -v -e 'signature' -e '^gpgv:' >&2 || true
[[ -f $dest/debian/control ]] || {
  echo "$0: could not unpack $dsc" >&2
  exit 1
}
echo "$dest"
