// The map list's headset side: reading the scan and the scripts' output, and the commands it
// sends (fake runner answering as a headset would).
#include "headset/map_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "fake_runner.h"
#include "temp_dir.h"

namespace vxp {
namespace {

using testing::FakeRunner;
using testing::TempDir;
using testing::write_file;

const std::string TARGET = "/sdcard/ModData/com.beatgames.beatsaber/Mods/SongCore/CustomLevels";

TEST(ParseScan, FoldersFilesAndFreeSpace) {
  const std::string out =
      "Filesystem     1K-blocks     Used Available Use% Mounted on\n"
      "/dev/fuse      114000000 20000000  93000000  18% /storage/emulated\n"
      "M\n"
      "4096 1700000000 41ed ./Song A\n"
      "120 1690000000 81a4 ./Song A/Info.dat\n"
      "5000 1690000001 81a4 ./Song A/song.egg\n"
      "4096 1700000005 41ed ./Song A/sub\n"
      "4096 1700000100 41ed ./it's $(x) ; two  spaces \n"
      "7 1700000100 81a4 ./it's $(x) ; two  spaces /info.DAT\n"
      "12 1700000000 81a4 ./loose.txt\n"
      "4096 1700000000 a1ff ./link\n"
      "not a line\n"
      "4096 x 41ed ./Bad Time\n"
      "M end\n";
  const Scan scan = parse_scan(out, "M");
  EXPECT_EQ(scan.free_bytes, 93000000ull * 1024);
  ASSERT_EQ(scan.folders.size(), 2u);
  const ScannedFolder& a = scan.folders.at("Song A");
  ASSERT_EQ(a.entries.size(), 4u);
  EXPECT_EQ(a.entries[0].name, "");
  EXPECT_EQ(a.entries[0].mtime, 1700000000);
  EXPECT_EQ(a.entries[2].name, "song.egg");
  EXPECT_EQ(a.entries[2].size, 5000u);
  EXPECT_TRUE(a.entries[2].regular);
  EXPECT_FALSE(a.entries[3].regular) << "a subfolder is no file";
  EXPECT_EQ(find_entry(a, "info.dat"), "Info.dat");
  EXPECT_EQ(find_entry(a, "sub"), std::nullopt);
  EXPECT_EQ(find_entry(scan.folders.at("it's $(x) ; two  spaces "), "Info.dat"), "info.DAT");

  // The same files give the same signature; any change of size or time another.
  const Scan again = parse_scan(out, "M");
  EXPECT_EQ(again.folders.at("Song A").signature, a.signature);
  std::string touched = out;
  touched.replace(touched.find("5000 1690000001"), 15, "5000 1690000002");
  EXPECT_NE(parse_scan(touched, "M").folders.at("Song A").signature, a.signature);
  EXPECT_EQ(parse_scan(touched, "M").folders.at("it's $(x) ; two  spaces ").signature,
            scan.folders.at("it's $(x) ; two  spaces ").signature);

  EXPECT_FALSE(parse_scan("df: no such file\nM\nM end\n", "M").free_bytes);
  EXPECT_TRUE(parse_scan("M\nM end\n", "M").folders.empty()) << "an empty folder is no failure";
}

TEST(ParseScan, OutputThatDidNotRunToItsEndIsAFailure) {
  const std::string files =
      "4096 1700000000 41ed ./Song A\n120 1690000000 81a4 ./Song A/Info.dat\n";
  for (const auto& [why, out] : std::vector<std::pair<const char*, std::string>>{
           {"nothing came (the cd failed, adb did not start)", ""},
           {"cut after the free space", "/dev/fuse 1 2 3 4% /x\nM\n"},
           {"cut half-way through the files", "M\n" + files + "4096 17000"},
           {"cut just before the last line", "M\n" + files},
           {"the last line alone", "M end\n"},
           {"the last line before the first", "M end\nM\n" + files},
           {"another scan's last line", "M\n" + files + "N end\n"},
           {"the marker alone as the last line", "M\n" + files + "M\n"}}) {
    SCOPED_TRACE(why);
    EXPECT_THROW(parse_scan(out, "M"), ScanError);
  }
}

TEST(ScanCommand, EndsWithItsOwnLineAfterTheFiles) {
  const std::string c = scan_command("/sdcard/it's", "M");
  EXPECT_EQ(c.rfind("cd '/sdcard/it'\"'\"'s' && { ", 0), 0u) << c;
  EXPECT_LT(c.find("find ./*"), c.find("echo M end")) << c;
  EXPECT_EQ(c.substr(c.size() - 15), "; echo M end; }") << c;
}

TEST(SplitMarked, PartsByIndexAndForgedMarkersIgnored) {
  const auto parts = split_marked("noise\nK 0\n{\"a\":1}\nK 1\nline\nK 1x\nK\nK 2\n", "K");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts.at(0), "{\"a\":1}\n");
  EXPECT_EQ(parts.at(1), "line\nK 1x\nK\n");
  EXPECT_EQ(parts.at(2), "");
}

class HeadsetMapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_.path() / "base" / "bin" / "adb", "#!/bin/sh\n");
    ::chmod((dir_.path() / "base" / "bin" / "adb").c_str(), 0755);
  }
  // The script that was copied to the headset by the last push.
  static std::string pushed_script(const std::vector<std::string>& argv) {
    std::ifstream in(argv.at(2));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TempDir dir_;
};

TEST_F(HeadsetMapsTest, FilesChangedSinceTheScanAreReadOneByOne) {
  std::vector<std::string> scripts;
  FakeRunner runner([&](const std::vector<std::string>& argv) {
    if (argv[1] == "push") {
      scripts.push_back(pushed_script(argv));
      return ProcessResult{};
    }
    // First the base64 stream, which holds one byte more than the scan said; then the
    // marked reading.
    if (scripts.size() == 1) return ProcessResult{0, "e30Ke30K\n", ""};
    const std::string marker = scripts[1].substr(5, scripts[1].find(' ', 5) - 5);
    return ProcessResult{0, marker + " 0\n{}\n" + marker + " 1\n{\"b\":2}\n", ""};
  });
  HeadsetBridge bridge(runner, dir_.path() / "base");
  HeadsetMaps maps(bridge, dir_.path());
  const auto texts = maps.read_files(TARGET, {{"A", "Info.dat", 3}, {"-rf B's", "info.dat", 2}});
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find("cat ./A/Info.dat './-rf B'\"'\"'s/info.dat'"), std::string::npos)
      << scripts[0];
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "{}\n");
  EXPECT_EQ(texts[1], "{\"b\":2}\n");
  // Every script runs in the target folder and is removed after.
  const auto calls = runner.calls();
  const std::string& run = calls[1][2];
  EXPECT_EQ(run.rfind("cd " + TARGET + " && sh ", 0), 0u) << run;
  EXPECT_NE(run.find("; rm -f "), std::string::npos) << run;
}

TEST_F(HeadsetMapsTest, TheBase64StreamIsSplitByTheScannedSizes) {
  FakeRunner runner([&](const std::vector<std::string>& argv) {
    if (argv[1] == "push") return ProcessResult{};
    return ProcessResult{0, "e30KeyJiIjoyfQ==\n", ""};  // "{}\n" then "{\"b\":2}"
  });
  HeadsetBridge bridge(runner, dir_.path() / "base");
  const auto texts = HeadsetMaps(bridge, dir_.path())
                         .read_files(TARGET, {{"A", "Info.dat", 3}, {"B", "Info.dat", 7}});
  EXPECT_EQ(texts[0], "{}\n");
  EXPECT_EQ(texts[1], "{\"b\":2}");
  EXPECT_EQ(runner.calls().size(), 2u);
}

TEST_F(HeadsetMapsTest, HashesAreReadByTheirIndexWhateverTheOrder) {
  std::string script;
  FakeRunner runner([&](const std::vector<std::string>& argv) {
    if (argv[1] == "push") {
      script = pushed_script(argv);
      return ProcessResult{};
    }
    const std::string marker = script.substr(7, script.find(' ', 7) - 7);
    return ProcessResult{0,
                         marker + " 1\n" + std::string(40, 'b') + "  -\n" + marker + " 0\n" +
                             std::string(40, 'a') + "  -\n" + marker + " 2\nsha1sum: error\n",
                         ""};
  });
  HeadsetBridge bridge(runner, dir_.path() / "base");
  const auto hashes =
      HeadsetMaps(bridge, dir_.path())
          .sha1_of(TARGET,
                   {{"A", {"Info.dat", "E.dat"}}, {"B", {"Info.dat"}}, {"C", {"Info.dat"}}});
  EXPECT_EQ(hashes, (std::vector<std::string>{std::string(40, 'A'), std::string(40, 'B'), ""}));
  EXPECT_NE(script.find("cat ./A/Info.dat ./A/E.dat 2>/dev/null </dev/null | sha1sum"),
            std::string::npos)
      << script;
}

TEST_F(HeadsetMapsTest, AScanThatFailedThrowsWithTheHeadsetsWords) {
  struct Case {
    const char* why;
    ProcessResult answer;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {"cd failed",
            {1, "", "/system/bin/sh: cd: /sdcard/x: No such file or directory\nmore\n"},
            "the list of maps on the headset came back incomplete: /system/bin/sh: cd: "
            "/sdcard/x: No such file or directory"},
           {"adb ended half-way, silently",
            {1, "Filesystem 1K-blocks Used Available Use% Mounted on\n", ""},
            "the list of maps on the headset came back incomplete"}}) {
    SCOPED_TRACE(c.why);
    FakeRunner runner([&](auto&) { return c.answer; });
    HeadsetBridge bridge(runner, dir_.path() / "base");
    try {
      HeadsetMaps(bridge, dir_.path()).scan(TARGET);
      ADD_FAILURE() << "no failure";
    } catch (const ScanError& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
}

TEST_F(HeadsetMapsTest, RemovalTellsRemovedMissingAndFailed) {
  struct Case {
    const char* why;
    ProcessResult answer;
    int want;  // 1 removed, 0 missing, -1 throws
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {"removed", {0, "ok\n", ""}, 1, ""},
           {"not there", {0, "missing\n", ""}, 0, ""},
           {"refused", {1, "", "rm: Permission denied\n"}, -1, "rm: Permission denied"},
           {"refused without shell_v2",
            {0, "rm: Read-only file system\n", ""},
            -1,
            "rm: Read-only file system"},
           {"nothing said", {0, "", ""}, -1, "adb remove failed"}}) {
    SCOPED_TRACE(c.why);
    FakeRunner runner([&](auto&) { return c.answer; });
    HeadsetBridge bridge(runner, dir_.path() / "base");
    HeadsetMaps maps(bridge, dir_.path());
    if (c.want >= 0) {
      EXPECT_EQ(maps.remove(TARGET, "-rf it's"), c.want == 1);
    } else {
      try {
        maps.remove(TARGET, "-rf it's");
        ADD_FAILURE() << "no failure";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), c.text);
      }
    }
    EXPECT_EQ(runner.calls().at(0).at(2),
              "cd " + TARGET + " && if [ -d './-rf it'\"'\"'s' ]; then rm -rf './-rf it'\"'\"'s' " +
                  "&& echo ok; else echo missing; fi");
  }
}

}  // namespace
}  // namespace vxp
