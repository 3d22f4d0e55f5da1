// Reading adb push's terminal output into bytes copied, the headset's df, and the copy's
// time limit for a map's size.
#include "headset/map_copy.h"

#include <gtest/gtest.h>

namespace vxp {
namespace {

using namespace std::chrono_literals;

// The second value is the sum of the three sizes, 1000 + 100,000 + 9000; shares of the whole are
// taken from it.
const FolderFiles MAP{{{"Info.dat", 1000}, {"song.egg", 100'000}, {"sub/Expert.dat", 9000}},
                      110'000};

uint64_t after(const std::vector<std::string>& pieces, const FolderFiles& files = MAP) {
  PushProgress p("/sdcard/s", files);
  for (const auto& piece : pieces) p.feed(piece);
  return p.done_bytes();
}

// A line naming a known file counts by that file's own share: 50% of song.egg is 50,000, whatever
// the bracket says. Otherwise the bracket's share of the total is used: 30% of 110,000 is 33,000.
// In the case that never goes back, the second line would give 11,000, so the earlier 50,000
// stands.
TEST(PushProgress, Table) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    uint64_t done;
  } cases[] = {
      {"nothing yet", {}, 0},
      {"a file's own share counts its bytes", {"\r[ 40%] /sdcard/s/song.egg: 50%\x1b[K"}, 50'000},
      {"files sent before count whole",
       {"\r[  1%] /sdcard/s/Info.dat: 100%\x1b[K", "\r[ 50%] /sdcard/s/song.egg: 10%\x1b[K",
        "\r[ 95%] /sdcard/s/sub/Expert.dat: 50%\x1b[K"},
       1000 + 100'000 + 4500},
      {"a line split across reads", {"\r[ 40%] /sdcard/s/so", "ng.egg: 50%\x1b[K\r"}, 50'000},
      {"an unknown file falls back on the share of the whole",
       {"\r[ 30%] /sdcard/elsewhere: 10%\x1b[K"},
       33'000},
      {"the one-file form", {"\r[ 20%] /sdcard/s\x1b[K"}, 22'000},
      {"never goes back",
       {"\r[ 50%] /sdcard/s/song.egg: 50%\x1b[K", "\r[ 10%] /sdcard/elsewhere\x1b[K"},
       50'000},
      {"other lines are ignored",
       {"adb: error: failed to copy 'a' to 'b': 50%\n", "s/: 3 files pushed. 1.0 MB/s\r\n"},
       0},
      {"a share over 100 is no share", {"\r[140%] /sdcard/s\x1b[K"}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(after(c.pieces), c.done) << c.what;
  }
}

TEST(PushProgress, FeedTellsWhetherTheCountWentUp) {
  PushProgress p("/sdcard/s", MAP);
  EXPECT_FALSE(p.feed("\r[ 10%] /sdcard/s/song.egg: 10%"));
  EXPECT_TRUE(p.feed("\x1b[K"));  // the line is complete only now
  EXPECT_EQ(p.done_bytes(), 10'000u);
  // The same 10,000 bytes again are no rise, so the answer is false although the line is complete.
  EXPECT_FALSE(p.feed("\r[ 10%] /sdcard/s/song.egg: 10%\x1b[K"));
  EXPECT_TRUE(p.feed("\r[ 12%] /sdcard/s/song.egg: 12%\x1b[K"));
}

// The unit comes from the header, so 60 blocks are 60 * 1024 or 60 * 512 bytes. In "my disk 100 40
// 60" the space shifts the columns: counting from the left by the header's position would read 40
// instead of 60.
TEST(DfAvailable, Table) {
  struct Case {
    const char* what;
    std::string out;
    std::optional<uint64_t> bytes;
  } cases[] = {
      {"toybox",
       "Filesystem     1K-blocks    Used Available Use% Mounted on\n"
       "/dev/fuse      115249236 5017172 110232064   5% /storage/emulated\n",
       110232064ull * 1024},
      {"POSIX units",
       "Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/sda1 100 40 60 40% /\n",
       60 * 1024},
      {"512-byte blocks",
       "Filesystem 512-blocks Used Available Capacity Mounted on\n/dev/sda1 100 40 60 40% /\n",
       60 * 512},
      {"a name with a space",
       "Filesystem 1K-blocks Used Available Use% Mounted on\nmy disk 100 40 60 40% /x y\n",
       60 * 1024},
      {"an error", "df: /sdcard/x: No such file or directory\n", std::nullopt},
      {"no header", "/dev/fuse 100 40 60 40% /\n", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(df_available(c.out), c.bytes) << c.what;
}

// The ceiling is 300 s plus one second for each million bytes: 200,000,000 bytes add 200 s. For
// 314,572,800 bytes the extra 314,572.8 ms is cut to whole milliseconds, which gives 614,572 ms.
TEST(CopyLimits, TheCeilingGrowsWithTheMap) {
  const CopyLimits limits;
  EXPECT_EQ(limits.ceiling(0), 300s);
  EXPECT_EQ(limits.ceiling(200'000'000), 500s);
  EXPECT_EQ(limits.ceiling(314'572'800), 614'572ms);
  EXPECT_EQ(limits.stall, 60s);
}

}  // namespace
}  // namespace vxp
