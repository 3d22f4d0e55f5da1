// The tar stream reader against archives made by the host's own tar: names byte for byte (long
// ones, names that are not UTF-8, names that begin with "-"), archives one after another, any
// split of the stream into reads, and a stream cut short. Also the stream script's words.
#include "headset/tar_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/temp_folder.h"
#include "headset/byte_pipe.h"
#include "headset/file_stream.h"

namespace vxp {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads `stream` in pieces of `piece` bytes; every member's name and bytes.
std::vector<std::pair<std::string, std::string>> read_all(const std::string& stream, size_t piece) {
  size_t at = 0;
  TarReader tar([&](char* out, size_t n) {
    const size_t take = std::min({n, piece, stream.size() - at});
    std::memcpy(out, stream.data() + at, take);
    at += take;
    return take;
  });
  std::vector<std::pair<std::string, std::string>> out;
  while (auto m = tar.next()) {
    std::string bytes;
    char buf[1000];
    for (size_t got; (got = tar.read(buf, sizeof buf)) > 0;) bytes.append(buf, got);
    EXPECT_EQ(bytes.size(), m->size);
    out.emplace_back(m->name, bytes);
  }
  return out;
}

class TarStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string long_name = "Map " + std::string(150, 'L');
    files = {{"-rf Map/Info.dat", "{\"_version\":\"2.0.0\"}"},
             {"Caf\xe9/song.egg", std::string(70000, '\x7f')},
             {long_name + "/" + std::string(120, 'n') + ".dat", "long"},
             {"Empty/empty.dat", ""}};
    for (const auto& [name, bytes] : files) {
      fs::create_directories((dir.path() / name).parent_path());
      std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    }
    // Two archives one after another, as the stream script's tars print them.
    const std::string cd = "cd '" + dir.path().string() + "' && ";
    ASSERT_EQ(
        std::system((cd + "tar -cf a.tar './-rf Map/Info.dat' \"./$(printf 'Caf\\351')/song.egg\"")
                        .c_str()),
        0);
    ASSERT_EQ(std::system((cd + "tar -cf b.tar ./Map*/* ./Empty/empty.dat").c_str()), 0);
    stream = slurp(dir.path() / "a.tar") + slurp(dir.path() / "b.tar");
  }

  TempFolder dir{"vxp-tar-"};
  std::vector<std::pair<std::string, std::string>> files;
  std::string stream;
};

TEST_F(TarStreams, NamesAndBytesArriveExactlyWhateverTheReads) {
  for (size_t piece : {size_t{1} << 20, size_t{513}, size_t{1}}) {
    EXPECT_EQ(read_all(stream, piece), files) << "reads of " << piece;
  }
}

TEST_F(TarStreams, AStreamCutShortIsAnErrorNotAnEnd) {
  for (size_t keep : {size_t{100}, size_t{512 + 10}, size_t{512 * 3 + 100}}) {
    EXPECT_THROW(read_all(stream.substr(0, keep), 4096), TarError) << keep;
  }
  std::string bad = stream;
  bad[0] ^= 1;  // the first header's checksum no longer holds
  EXPECT_THROW(read_all(bad, 4096), TarError);
}

TEST(TarScript, EveryNameIsQuotedAfterDotSlashAndEachRootHasItsTar) {
  const std::string script = tar_script(
      {{"/sdcard/A B", "-rf x/it's", 1}, {"/sdcard/A B", "y", 2}, {"/p", "l.bplist", 3}});
  EXPECT_EQ(script,
            "tar -cf - -C '/sdcard/A B' './-rf x/it'\"'\"'s' ./y 2>/dev/null\n"
            "tar -cf - -C /p ./l.bplist 2>/dev/null\n");
}

TEST(BytePipe, ACancelWakesAWaitingReaderAndWriter) {
  BytePipe pipe(4);
  std::thread writer([&] { EXPECT_FALSE(pipe.write("more than four bytes")); });
  char buf[2];
  EXPECT_EQ(pipe.read(buf, 2), 2u);
  pipe.cancel("stopped");
  writer.join();
  EXPECT_EQ(pipe.read(buf, 2), 0u);
  EXPECT_EQ(pipe.write_error(), "stopped");
}

}  // namespace
}  // namespace vxp
