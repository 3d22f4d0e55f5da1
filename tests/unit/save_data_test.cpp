// The game's save data on the headset: the scan's command run by a real shell over a folder
// that holds the save files beside others, links and a folder of a save file's name, and the
// reading of its output.
#include "headset/save_data.h"

#include <gtest/gtest.h>

#include "headset/map_list.h"
#include "headset/process.h"
#include "temp_dir.h"

namespace vxp {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

std::vector<SaveDataFile> scan_with_sh(const fs::path& folder) {
  const ProcessResult r = system_runner().run(
      {"/bin/sh", "-c", save_data_scan_command(folder.string(), "M")}, std::chrono::seconds(30));
  return parse_save_data_scan(r.std_out, "M");
}

TEST(SaveDataScan, RegularSaveFilesOnlyInTheGamesOrder) {
  TempDir dir;
  const fs::path f = dir.path() / "files";
  write_file(f / "settings.cfg", "abc");
  write_file(f / "PlayerData.dat", std::string(1000, 'p'));
  write_file(f / "playerdata.dat", "other case");
  write_file(f / "Other.dat", "not ours");
  write_file(dir.path() / "elsewhere", "outside");
  fs::create_symlink(dir.path() / "elsewhere", f / "AvatarData.dat");
  const std::vector<SaveDataFile> want = {{"PlayerData.dat", 1000}, {"settings.cfg", 3}};
  EXPECT_EQ(scan_with_sh(f), want);

  fs::remove(f / "AvatarData.dat");
  fs::create_directories(f / "AvatarData.dat");  // a folder is no save file either
  EXPECT_EQ(scan_with_sh(f), want);
  EXPECT_TRUE(scan_with_sh(dir.path() / "missing").empty());  // the game never started
}

TEST(SaveDataScan, OnlyAWholeOutputAndOnlyTheGamesNames) {
  EXPECT_THROW(parse_save_data_scan("M\n10 ./PlayerData.dat\n", "M"), ScanError);
  EXPECT_THROW(parse_save_data_scan("", "M"), ScanError);
  const auto got = parse_save_data_scan(
      "noise\nM\n12 ./../PlayerData.dat\nx ./settings.cfg\n7 ./AvatarData.dat\r\n"
      "5 ./PlayerData.dat/x\nM end\n",
      "M");
  EXPECT_EQ(got, (std::vector<SaveDataFile>{{"AvatarData.dat", 7}}));
}

TEST(SaveDataScan, WritesGoOnlyToTheGamesNames) {
  const HeadsetBridge bridge(system_runner(), "adb");
  const HeadsetSaveData game(bridge, fs::temp_directory_path());
  for (const char* bad : {"../PlayerData.dat", "Other.dat", "", ".vexmoor-push-1.part"}) {
    EXPECT_THROW(game.write(bad, "x"), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace vxp
