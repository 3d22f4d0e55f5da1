// Small files replaced whole on the computer's own disk (write_whole through the system's
// store), whether or not the write waits for the disk: a reader of the old file keeps it
// whole, no part is left beside it, two writers at once leave one whole file, the file is the
// user's alone, and a replace that fails leaves everything as it was and says which step.
#include "base/file_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/platform.h"
#include "temp_dir.h"

namespace vxp {

void PrintTo(Sync sync, std::ostream* out) {
  *out << (sync == Sync::none ? "Sync::none" : "Sync::to_disk");
}

namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_all;
using testing::TempDir;
using testing::write_file;

class WriteWhole : public ::testing::TestWithParam<Sync> {
 protected:
  TempDir dir_;
};

TEST_P(WriteWhole, ReplacesTheFileSoThatAReaderOfTheOldOneKeepsItWhole) {
  const fs::path file = dir_.path() / "settings.json";
  write_whole(system_file_store(), file, "first", GetParam());
  EXPECT_EQ(read_all(file), "first");
  if (!IS_WIN) {
    // A reader that opened the file before the change goes on reading the old bytes, whole.
    // (Windows lets no file that a reader holds open be replaced: the write waits for it.)
    std::ifstream reader(file, std::ios::binary);
    write_whole(system_file_store(), file, "a longer second text", GetParam());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "first");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  write_whole(system_file_store(), file, "third", GetParam());
  EXPECT_EQ(read_all(file), "third");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"settings.json"})
      << "no part is left beside it";
}

TEST_P(WriteWhole, TwoWritersAtOnceLeaveOneOfTheirFilesWhole) {
  const fs::path file = dir_.path() / "catalog.jsonl";
  // Large enough that a write takes several calls; each writer's text is its letter alone.
  const std::vector<std::string> texts = {std::string(256 * 1024, 'a'),
                                          std::string(192 * 1024, 'b')};
  write_whole(system_file_store(), file, texts[0], GetParam());
  std::vector<std::thread> writers;
  for (const auto& text : texts) {
    writers.emplace_back([&, text] {
      for (int i = 0; i < 20; ++i) write_whole(system_file_store(), file, text, GetParam());
    });
  }
  // Read while they write (not on Windows, where a reader holds a replace off).
  int reads = 0;
  for (; !IS_WIN && reads < 100; ++reads) {
    const std::string seen = read_all(file);
    ASSERT_TRUE(seen == texts[0] || seen == texts[1]) << "a file of " << seen.size() << " bytes";
  }
  for (auto& w : writers) w.join();
  const std::string last = read_all(file);
  EXPECT_TRUE(last == texts[0] || last == texts[1]);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"catalog.jsonl"});
}

INSTANTIATE_TEST_SUITE_P(Sync, WriteWhole, ::testing::Values(Sync::none, Sync::to_disk),
                         [](const auto& info) {
                           return std::string(info.param == Sync::none ? "Cached" : "Flushed");
                         });

TEST(WriteWholeFailure, AReplaceThatFailsLeavesNoPartAndNamesTheStep) {
  TempDir dir;
  // A folder (not empty) where the file should go: the rename fails.
  write_file(dir.path() / "target" / "inside", "x");
  try {
    write_whole(system_file_store(), dir.path() / "target", "{}", Sync::to_disk);
    ADD_FAILURE() << "a folder was replaced";
  } catch (const std::system_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("replace", 0), 0u) << e.what();
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
  EXPECT_EQ(read_all(dir.path() / "target" / "inside"), "x");
  // And a folder that is not there: nothing can be written.
  try {
    write_whole(system_file_store(), dir.path() / "missing" / "f.json", "{}", Sync::none);
    ADD_FAILURE() << "written into a folder that is not there";
  } catch (const std::system_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("write", 0), 0u) << e.what();
  }
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace vxp
