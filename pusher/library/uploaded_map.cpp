/*
 * Judges an unpacked map folder and gathers what is needed to show it. Info.dat is found,
 * size-checked and parsed first, since its contents name the other files to look for. Failures up
 * to that point, and names that escape the folder or are absent from it, end as a 400 "bad_map"; a
 * missing BPM source or song file merely leaves that value as it was.
 */
#include "library/uploaded_map.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "archive/map_hash.h"
#include "archive/song_length.h"
#include "library/install_failure.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

InstallFailure bad_map(std::string text) {
  return InstallFailure(400, "bad_map", std::move(text));
}

std::string read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The first `head` and the last `tail` bytes of `file` (fewer when it is shorter).
std::pair<std::string, std::string> read_ends(const fs::path& file, size_t head, size_t tail) {
  std::ifstream in(file, std::ios::binary);
  std::string first(head, '\0'), last;
  in.read(first.data(), static_cast<std::streamsize>(head));
  first.resize(static_cast<size_t>(in.gcount()));
  // A file shorter than `head` ends the first read with the fail bit set, and tellg would then
  // return -1, making the size 0 and the tail empty. With head 10, tail 4 and a 6-byte file,
  // `first` holds all 6 bytes and `last` bytes 2 to 5, so the two may overlap.
  in.clear();
  in.seekg(0, std::ios::end);
  const auto size = static_cast<size_t>(std::max<std::streamoff>(0, in.tellg()));
  in.seekg(static_cast<std::streamoff>(size - std::min(size, tail)));
  last.resize(std::min(size, tail));
  in.read(last.data(), static_cast<std::streamsize>(last.size()));
  last.resize(static_cast<size_t>(in.gcount()));
  return {first, last};
}

}  // namespace

UploadedMap examine(const fs::path& folder) {
  const auto info_file = find_member(folder, "Info.dat");
  if (!info_file) throw bad_map("Info.dat is missing");
  std::error_code ec;
  if (fs::file_size(*info_file, ec) > MAX_INFO_BYTES || ec) throw bad_map("Info.dat is too large");
  UploadedMap map;
  try {
    map.info = parse_info(read_whole(*info_file));
  } catch (const InfoError&) {
    throw bad_map("Info.dat is not valid JSON");
  }
  if (map.info.form != MapInfo::Form::unknown) {
    if (!map.info.unsafe_names.empty()) {
      throw bad_map("Info.dat names a file outside the map: " + map.info.unsafe_names.front());
    }
    for (const auto& name : required_files(map.info)) {
      if (!find_member(folder, name)) throw bad_map("the archive lacks " + name);
    }
  }
  map.hash = map_hash(folder, *info_file, map.info);
  // As the map list would show it: a 4.x map without a BPM has its audio data file's.
  if (!map.info.bpm && !map.info.audio_data_file.empty()) {
    // `ec` is read after file_size has set it, so a failed query skips the BPM just as an
    // oversized file does.
    if (const auto audio = find_member(folder, map.info.audio_data_file);
        audio && fs::file_size(*audio, ec) <= MAX_AUDIO_DATA_BYTES && !ec) {
      map.info.bpm = audio_data_bpm(read_whole(*audio));
    }
  }
  // And how long its song plays, from the ends of the file.
  if (const auto song =
          map.info.song_file.empty() ? std::nullopt : find_member(folder, map.info.song_file)) {
    const auto [head, tail] = read_ends(*song, SONG_HEAD_BYTES, SONG_TAIL_BYTES);
    map.info.length = song_length(head, tail);
  }
  return map;
}

}  // namespace vxp
