#!/usr/bin/env bash
# Unpacking speed: our unpacker against Info-ZIP `unzip -q` and libarchive's `bsdtar -xf`, on
# a realistic map archive (25 MB audio, cover, Info.dat, five difficulties) and on a 290 MB
# archive, page cache warm, median of several runs each, in this one run. Prints each time,
# the ratio to the faster of the two tools (goal: at most 1.0) and the peak memory.
# Usage: bench/archive/run.sh [work folder]   (needs the build tools, zip, unzip, bsdtar, GNU time)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tree=$root/build-bench
work=${1:-$tree/bench-archive}
bash "$root/bench/build.sh" bench_unpack  # a Release tree of its own: build/ stays as it is
mkdir -p "$work"
cd "$work"
cp "$tree/bench_unpack" vxp-unpack

# Difficulty-like text: JSON notes with random numbers, compressing about 2.5 : 1.
text() {  # bytes
  awk -v n="$1" -v seed="$RANDOM" 'BEGIN { srand(seed); s = 0
    while (s < n) { l = sprintf("{\"_time\":%.3f,\"_lineIndex\":%d,\"_type\":%d,\"_cutDirection\":%d},\n",
        rand() * 600, int(rand() * 4), int(rand() * 2), int(rand() * 9)); printf "%s", l; s += length(l) } }'
}

make_map() {  # folder, audio bytes
  mkdir -p "$1"
  head -c "$2" /dev/urandom > "$1/song.egg"
  head -c 400000 /dev/urandom > "$1/cover.jpg"
  text 3000 > "$1/Info.dat"
  local d
  for d in Easy Normal Hard Expert ExpertPlus; do text 1500000 > "$1/$d.dat"; done
}

if [[ ! -f map.zip || ! -f big.zip ]]; then
  rm -rf src && mkdir src
  make_map "src/Realistic Map" 25000000
  # Writing to a pipe makes zip use data descriptors, like the archives of the main map site.
  (cd src && zip -q -r - "Realistic Map" | cat > ../map.zip)
  for i in 01 02 03 04 05 06 07 08 09 10; do make_map "src/big/Map $i" 27800000; done
  (cd src/big && zip -q -r - . | cat > ../../big.zip)
  rm -rf src
fi

now() { date +%s%N; }
runs=${VXP_BENCH_RUNS:-7}

# Median wall time in ms of `runs` unpackings into a fresh empty folder each.
time_tool() {  # tool archive
  local t=() i start end
  for ((i = 0; i <= runs; i++)); do
    rm -rf out && mkdir out
    sync -f . 2>/dev/null || true
    start=$(now)
    case $1 in
      vxp) ./vxp-unpack "$2" out >/dev/null ;;
      unzip) unzip -q -o "$2" -d out ;;
      bsdtar) bsdtar -xf "$2" -C out ;;
    esac
    end=$(now)
    if ((i > 0)); then t+=($(((end - start) / 1000000))); fi  # the first run warms the cache
  done
  printf '%s\n' "${t[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

peak_kb() {  # tool archive
  rm -rf out && mkdir out
  case $1 in
    vxp) /usr/bin/time -f %M ./vxp-unpack "$2" out 2>&1 >/dev/null | tail -1 ;;
    unzip) /usr/bin/time -f %M unzip -q -o "$2" -d out 2>&1 | tail -1 ;;
    bsdtar) /usr/bin/time -f %M bsdtar -xf "$2" -C out 2>&1 | tail -1 ;;
  esac
}

echo "cores: $(nproc); work folder: $work; median of $runs runs"
for a in map.zip big.zip; do
  size=$(stat -c %s "$a")
  vxp=$(time_tool vxp "$a")
  uz=$(time_tool unzip "$a")
  bt=$(time_tool bsdtar "$a")
  best=$((uz < bt ? uz : bt))
  ratio=$(awk -v a="$vxp" -v b="$best" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  echo "$a ($((size / 1000000)) MB): vxp ${vxp} ms, unzip ${uz} ms, bsdtar ${bt} ms;" \
    "ratio to the faster ${ratio}; peak RSS vxp $(peak_kb vxp "$a") KB," \
    "unzip $(peak_kb unzip "$a") KB, bsdtar $(peak_kb bsdtar "$a") KB"
done
rm -rf out
