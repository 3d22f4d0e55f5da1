/*
 * Makes the files of test maps in memory and packs them into zip bytes through a temporary file.
 * Content depends only on the arguments, so a test can call a generator a second time to get the
 * files it expects to find. What the generators return can go to make_zip() directly or through
 * in_folder() first.
 */
#include "map_zip.h"

#include <stdlib.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace vxp::e2e {

std::string make_zip(const Files& files, bool compress) {
  // mkstemp writes the unique name over the X's in place. libzip then opens the file by name, and
  // ZIP_TRUNCATE makes it disregard the empty file already there.
  std::string path = "/tmp/vxp-e2e-zip-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open failed");
  for (const auto& [name, content] : files) {
    // Such a name, as in_folder() makes, becomes a folder entry and its content is ignored.
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // libzip reads the buffer at zip_close; the map outlives that.
    zip_source_t* src = zip_source_buffer(za, content.data(), content.size(), 0);
    const zip_int64_t i = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (i < 0) throw std::runtime_error("zip_file_add failed: " + name);
    zip_set_file_compression(za, static_cast<zip_uint64_t>(i),
                             compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  // The archive is written only here, so the file can't be read back any earlier.
  if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  ::unlink(path.c_str());
  return bytes.str();
}

// Bytes that hardly compress, the same for the same `n` and `seed`. For n = 10 one draw fills the
// first 8 bytes, lowest byte first, and two more draws give one byte each.
std::string noise(size_t n, uint32_t seed) {
  std::mt19937_64 gen(seed);
  std::string out(n, '\0');
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint64_t v = gen();
    for (int b = 0; b < 8; ++b) out[i + b] = static_cast<char>(v >> (8 * b));
  }
  for (; i < n; ++i) out[i] = static_cast<char>(gen());
  return out;
}

Files typical_map(size_t song_bytes, uint32_t seed) {
  Files f;
  f["Info.dat"] = R"({"_version":"2.0.0","_songName":"Test","_songFilename":"song.egg",)"
                  R"("_coverImageFilename":"cover.jpg","_beatsPerMinute":128})";
  for (const char* level : {"Easy", "Normal", "Hard", "Expert"}) {
    std::string notes = R"({"_version":"2.0.0","_notes":[)";
    for (int i = 0; i < 4000; ++i) {
      // With seed 1, note 5 has _time 2.25, _lineIndex 1, _lineLayer 2, _type 1 and _cutDirection
      // 5.
      notes += R"({"_time":)" + std::to_string(i * 0.25 + seed) + R"(,"_lineIndex":)" +
               std::to_string(i % 4) + R"(,"_lineLayer":)" + std::to_string(i % 3) +
               R"(,"_type":)" + std::to_string(i % 2) + R"(,"_cutDirection":)" +
               std::to_string(i % 9) + "},";
    }
    // Each note ends in a comma; the last comma turns into the bracket that closes the list.
    notes.back() = ']';
    f[std::string(level) + "Standard.dat"] = notes + "}";
  }
  f["cover.jpg"] = noise(180'000, seed + 1);
  f["song.egg"] = noise(song_bytes, seed + 2);
  return f;
}

Files generated_map(int i) {
  const std::string n = std::to_string(i);
  Files f;
  if (i % 2 == 0) {
    f["Info.dat"] =
        R"({"_version":"2.1.0","_songName":"Song )" + n +
        R"(","_songSubName":"sub","_songAuthorName":"Artist )" + n +
        R"(","_levelAuthorName":"Mapper","_beatsPerMinute":120,)"
        R"("_songFilename":"song.egg","_coverImageFilename":"cover.jpg",)"
        R"("_difficultyBeatmapSets":[{"_beatmapCharacteristicName":"Standard",)"
        R"("_difficultyBeatmaps":[{"_difficulty":"Easy","_beatmapFilename":"Easy.dat"},)"
        R"({"_difficulty":"Expert","_beatmapFilename":"Expert.dat"}]}]})";
    f["Easy.dat"] = "easy " + n;
    f["Expert.dat"] = "expert " + n;
    f["cover.jpg"] = noise(2000, i);
  } else {
    f["Info.dat"] = R"({"version":"4.0.0","song":{"title":"Song )" + n +
                    R"(","subTitle":"","author":"Artist )" + n +
                    R"("},"audio":{"songFilename":"song.egg","bpm":150},)"
                    R"("difficultyBeatmaps":[{"characteristic":"OneSaber","difficulty":"Hard",)"
                    R"("beatmapAuthors":{"mappers":["M1","M2"]},"beatmapDataFilename":"Hard.dat",)"
                    R"("lightshowDataFilename":"Lights.dat"}]})";
    f["Hard.dat"] = "hard " + n;
    f["Lights.dat"] = "lights";
  }
  f["song.egg"] = noise(3000, i + 7);
  return f;
}

Files in_folder(const std::string& folder, const Files& files) {
  // Folder "A" with "Info.dat" gives "A/" and "A/Info.dat".
  Files out{{folder + "/", ""}};
  for (const auto& [name, content] : files) out[folder + "/" + name] = content;
  return out;
}

}  // namespace vxp::e2e
