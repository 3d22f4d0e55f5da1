// The playlist folder's writes and reads as adb commands (fake runner answering as a headset
// would): a write goes through a hidden staging file, and whatever step fails, the staging
// file is removed and the failure passes on; a read falls back to one file at a time.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fake_runner.h"
#include "headset/playlist_folder.h"
#include "temp_dir.h"

namespace vxp {
namespace {

using testing::FakeRunner;
using testing::TempDir;

const std::string FOLDER = "/sdcard/P";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PlaylistWrite, StagedThenRenamedAndTheStagingFileNeverLeft) {
  const struct {
    const char* what;
    int push_exit;
    std::string move_out, move_err;
    bool ok;
    std::string error;  // part of the failure's text
  } cases[] = {
      {"copied and renamed", 0, "ok\n", "", true, ""},
      {"the copy fails", 1, "", "", false, "could not be copied"},
      {"the rename fails", 0, "", "mv: ./x.bplist: Read-only file system\n", false,
       "Read-only file system"},
      {"the rename says nothing", 0, "", "", false, "could not be moved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string pushed;
    FakeRunner runner([&](const std::vector<std::string>& argv) {
      if (argv[1] == "push") {
        pushed = slurp(argv[2]);
        return ProcessResult{c.push_exit, "", ""};
      }
      if (argv[2].find("mv -f") != std::string::npos)
        return ProcessResult{0, c.move_out, c.move_err};
      return ProcessResult{};
    });
    HeadsetBridge bridge(runner, dir.path() / "base");
    HeadsetPlaylists folder(bridge, dir.path(), FOLDER);
    if (c.ok) {
      EXPECT_NO_THROW(folder.write("it's $(x).bplist", "{\"songs\":[]}"));
    } else {
      try {
        folder.write("x.bplist", "{}");
        ADD_FAILURE() << "no failure";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
    }
    const auto calls = runner.calls();
    ASSERT_GE(calls.size(), 2u);
    // The copy goes to a hidden staging file of the folder itself.
    const std::string staged = calls[0][3];
    EXPECT_EQ(staged.rfind(FOLDER + "/.vexmoor-push-", 0), 0u) << staged;
    EXPECT_EQ(staged.substr(staged.size() - 5), ".part");
    const std::string name = staged.substr(FOLDER.size() + 1);
    if (c.ok) {
      EXPECT_EQ(pushed, "{\"songs\":[]}");
      ASSERT_EQ(calls.size(), 2u);
      EXPECT_NE(calls[1][2].find("mv -f ./" + name + " './it'\"'\"'s $(x).bplist'"),
                std::string::npos)
          << calls[1][2];
    } else {
      // Whatever failed, the last command removes the staging file.
      EXPECT_NE(calls.back()[2].find("rm -f ./" + name), std::string::npos) << calls.back()[2];
    }
  }
}

TEST(PlaylistRead, OneStreamElseOneFileAtATime) {
  TempDir dir;
  std::vector<std::string> scripts;
  FakeRunner runner([&](const std::vector<std::string>& argv) {
    if (argv[1] == "push") {
      scripts.push_back(slurp(argv[2]));
      return ProcessResult{};
    }
    // The stream holds "{}{}" though the scan saw 2 and 3 bytes: read again one by one.
    if (scripts.size() == 1) return ProcessResult{0, "e317fQ==\n", ""};
    const std::string marker = scripts[1].substr(5, scripts[1].find(' ', 5) - 5);
    return ProcessResult{0, marker + " 0\ne30=\n" + marker + " 1\neyJhIjoxfQ==\n", ""};
  });
  HeadsetBridge bridge(runner, dir.path() / "base");
  const auto texts =
      HeadsetPlaylists(bridge, dir.path(), FOLDER).read({{"a.bplist", 2, 1}, {"-b.json", 3, 1}});
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find("cat ./a.bplist ./-b.json "), std::string::npos) << scripts[0];
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "{}");
  EXPECT_EQ(texts[1], "{\"a\":1}");
}

}  // namespace
}  // namespace vxp
