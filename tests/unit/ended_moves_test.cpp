// Which of this process's aside folders its commands put maps back from, run with the host's sh
// on a folder laid out as the headset's: a move's own, only once that move has ended.
#include "headset/ended_moves.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "headset/map_list.h"
#include "headset/process.h"
#include "headset/staging_owner.h"
#include "temp_dir.h"

namespace vxp {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::TempDir;
using testing::write_file;

void run_on_headset(const std::string& command) {
  const auto r = system_runner().run({"/bin/sh", "-c", command}, std::chrono::seconds(10));
  ASSERT_EQ(r.returncode, 0) << r.std_err;
}

// A listing's command built before a move of this process began runs while the move holds the
// old map aside between its renames. Had it put the map back, the move's second rename would
// have put the new map inside the old one, and reported success.
TEST(EndedMoves, AMapAsideIsPutBackOnlyOnceItsMoveHasEnded) {
  TempDir dir;
  const fs::path mods = dir.path() / "Mods";
  const fs::path levels = mods / "CustomLevels";
  write_file(levels / "Song" / "Info.dat", "old");
  const std::string target = levels.string();
  const std::string built_before = scan_command(target, "M");

  const std::string aside = ".vexmoor-push-" + staging_owner() + "-aside-1-" + new_marker();
  {
    MoveUnderWay move(aside);
    fs::create_directories(mods / aside);
    fs::rename(levels / "Song", mods / aside / "Song");  // the move's first rename
    for (const auto& [which, listing] : {std::pair{"built before the move", built_before},
                                         std::pair{"built during it", scan_command(target, "M")}}) {
      SCOPED_TRACE(which);
      run_on_headset(listing);
      EXPECT_FALSE(fs::exists(levels / "Song")) << "the map of a move under way was put back";
      EXPECT_EQ(read_all(mods / aside / "Song" / "Info.dat"), "old");
    }
  }  // cut off between its renames: it ends without done()

  run_on_headset(scan_command(target, "M"));
  EXPECT_EQ(read_all(levels / "Song" / "Info.dat"), "old");
  EXPECT_FALSE(fs::exists(mods / aside)) << "the emptied aside folder stays";

  // A move that ended well removed its aside itself: nothing of it is left to put back.
  {
    MoveUnderWay move(".vexmoor-push-" + staging_owner() + "-aside-2-" + new_marker());
    move.done();
  }
  EXPECT_EQ(ended_moves_asides().back(), aside);
}

}  // namespace
}  // namespace vxp
