// What the start-up sweep removes of the copies of the program that have ended, run with the
// host's sh on a folder laid out as the headset's: by name and pid only, never a map.
#include <gtest/gtest.h>

#include <filesystem>

#include "headset/install_commands.h"
#include "headset/process.h"
#include "temp_dir.h"

namespace vxp {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(EndedCopies, PidsAreReadFromNamesWithTheMarkOnly) {
  const std::string listing =
      ".vexmoor-push-ab12cd34-812\n"
      ".vexmoor-push-ab12cd34-812-3.sh\n"
      ".vexmoor-push-ab12cd34-77-aside-1-x\n"
      ".vexmoor-push-ab12cd34-9x\n"  // no pid
      ".vexmoor-push-ab12cd34-\n"    // none
      ".vexmoor-push-ffffffff-5\n"   // another computer's
      ".vexmoor-push-12\n";          // an older copy's, without a mark
  EXPECT_EQ(pids_in_marked_names(listing, "ab12cd34"), (std::vector<long>{812, 77}));
  EXPECT_EQ(pids_in_marked_names("", "ab12cd34"), std::vector<long>{});
}

TEST(EndedCopies, TheStagingFolderScriptsAndFinishedAsidesGoTheMapsStay) {
  TempDir dir;
  const fs::path mods = dir.path() / "Mods";
  const fs::path levels = mods / "CustomLevels";
  const std::string owner = "ab12cd34-812";
  write_file(mods / (".vexmoor-push-" + owner) / "song.egg", "half a copy");
  write_file(mods / (".vexmoor-push-" + owner + "-3.sh"), "echo");
  // The move had ended: the new map is in place, the old one aside.
  write_file(levels / "Done" / "Info.dat", "new");
  write_file(mods / (".vexmoor-push-" + owner + "-aside-1-a") / "Done" / "Info.dat", "old");
  // Cut between its renames: the map's folder is missing, so it stays aside (to be put back).
  write_file(mods / (".vexmoor-push-" + owner + "-aside-2-b") / "Cut" / "Info.dat", "only copy");
  // Another copy's, with a pid that only starts the same way, and one of another computer.
  write_file(mods / ".vexmoor-push-ab12cd34-8123" / "x", "another's");
  write_file(mods / ".vexmoor-push-ffffffff-812" / "x", "another computer's");
  write_file(levels / "Map" / "Info.dat", "a map");

  const auto r = system_runner().run(
      {"/bin/sh", "-c", ended_owner_command((levels).string(), owner)}, std::chrono::seconds(10));
  EXPECT_EQ(r.returncode, 0) << r.std_err;
  EXPECT_EQ(r.std_out, "");
  EXPECT_FALSE(fs::exists(mods / (".vexmoor-push-" + owner)));
  EXPECT_FALSE(fs::exists(mods / (".vexmoor-push-" + owner + "-3.sh")));
  EXPECT_FALSE(fs::exists(mods / (".vexmoor-push-" + owner + "-aside-1-a")));
  EXPECT_TRUE(fs::exists(mods / (".vexmoor-push-" + owner + "-aside-2-b") / "Cut" / "Info.dat"));
  EXPECT_TRUE(fs::exists(mods / ".vexmoor-push-ab12cd34-8123" / "x"));
  EXPECT_TRUE(fs::exists(mods / ".vexmoor-push-ffffffff-812" / "x"));
  EXPECT_TRUE(fs::exists(levels / "Done" / "Info.dat"));
  EXPECT_TRUE(fs::exists(levels / "Map" / "Info.dat"));
}

}  // namespace
}  // namespace vxp
