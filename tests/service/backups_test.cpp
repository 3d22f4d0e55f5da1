// A backup that meets a full disk on the computer, through the service and the scripted fake
// adb: in a child of its own user and mount namespace whose backups folder is a 1 MiB tmpfs,
// the backup of a 3 MB library is 507 host_full and leaves nothing in the folder.
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "../support/small_disk.h"
#include "service_fixture.h"

namespace vxp::testing {
namespace {

namespace fs = std::filesystem;

class BackupDisk : public ServiceFixture {
 protected:
  void SetUp() override {}  // the service starts in the child

  // 0 when the backup is refused as the issue wants; 77 when no such namespace is allowed.
  int full_disk_child() {
    const fs::path backups = dir_.path() / "backups";
    fs::create_directories(backups);
    if (!mount_small_disk(backups, "1m")) return 77;
    start([&](ServiceOptions& o) { o.backups_dir = backups; });
    auto c = client();
    const auto r = c.Post("/api/backups");
    if (!r) return 1;
    const auto body = nlohmann::json::parse(r->body, nullptr, false);
    if (r->status != 507 || !body.is_object() || body.value("error_code", "") != "host_full") {
      std::fprintf(stderr, "reply %d %s\n", r->status, r->body.c_str());
      return 2;
    }
    if (!fs::is_empty(backups)) return 3;
    stop();
    return 0;
  }
};

TEST_F(BackupDisk, AFullComputerDiskIsAClearErrorAndLeavesNoPartialFile) {
  std::filesystem::create_directories(tmp());
  ready_headset();
  make_target();
  const fs::path map = sdcard() / QUEST_PATHS[0].substr(strlen("/sdcard/")) / "Big";
  write_file(map / "Info.dat",
             R"({"_version":"2.0.0","_songName":"Big","_songFilename":"song.egg",)"
             R"("_difficultyBeatmapSets":[]})");
  write_file(map / "song.egg", std::string(3'000'000, 'x'));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(full_disk_child());
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user and mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: no reply, 2: not 507 host_full (its reply above), 3: a file left in the folder";
}

}  // namespace
}  // namespace vxp::testing
