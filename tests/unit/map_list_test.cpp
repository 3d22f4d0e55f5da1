// The map list's headset side: reading the scan and the scripts' output, and the commands it
// sends (fake runner answering as a headset would).
#include "headset/map_list.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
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

std::string base64_of(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// A scan's output as the headset prints it for `lines` (stat's lines, each "<size> <time>
// <mode> <path>"), after `df`: the paths NUL-ended in base64, then stat's lines in base64.
// Paths in `vanished` are listed but have no stat line (gone before stat came to them).
std::string scan_output(const std::string& df, const std::vector<std::string>& lines,
                        const std::vector<std::string>& vanished = {},
                        const std::string& marker = "M") {
  std::string names, stats;
  for (const auto& l : lines) {
    size_t at = 0;
    for (int field = 0; field < 3; ++field) at = l.find(' ', at) + 1;
    names += l.substr(at) + '\0';
    stats += l + "\n";
  }
  for (const auto& v : vanished) names += v + '\0';
  return df + marker + "\n" + base64_of(names) + "\n" + marker + " stat\n" + base64_of(stats) +
         "\n" + marker + " end\n";
}

TEST(ParseScan, FoldersFilesAndFreeSpace) {
  const std::vector<std::string> lines = {"4096 1700000000 41ed ./Song A",
                                          "120 1690000000 81a4 ./Song A/Info.dat",
                                          "5000 1690000001 81a4 ./Song A/song.egg",
                                          "4096 1700000005 41ed ./Song A/sub",
                                          "4096 1700000100 41ed ./it's $(x) ; two  spaces ",
                                          "7 1700000100 81a4 ./it's $(x) ; two  spaces /info.DAT",
                                          "12 1700000000 81a4 ./loose.txt",
                                          "4096 1700000000 a1ff ./link",
                                          "4096 x 41ed ./Bad Time"};
  const std::string df =
      "Filesystem     1K-blocks     Used Available Use% Mounted on\n"
      "/dev/fuse      114000000 20000000  93000000  18% /storage/emulated\n";
  const std::string out = scan_output(df, lines);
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
  std::vector<std::string> touched = lines;
  touched[2] = "5000 1690000002 81a4 ./Song A/song.egg";
  const Scan changed = parse_scan(scan_output(df, touched), "M");
  EXPECT_NE(changed.folders.at("Song A").signature, a.signature);
  EXPECT_EQ(changed.folders.at("it's $(x) ; two  spaces ").signature,
            scan.folders.at("it's $(x) ; two  spaces ").signature);

  EXPECT_FALSE(parse_scan(scan_output("df: no such file\n", {}), "M").free_bytes);
  EXPECT_TRUE(parse_scan(scan_output("", {}), "M").folders.empty())
      << "an empty folder is no failure";
}

// Names are read as the bytes they are: a name holding a line end and a whole forged stat
// line, carriage returns, bytes that are not UTF-8, "*": none can hide or change another
// folder. A file that vanished before stat came to it is left out, and the rest still read.
TEST(ParseScan, NamesCannotForgeLinesAndAnyBytesArriveAsTheyAre) {
  // Its subfolder "Keep" is scanned as "./X\n4096 1 41ed ./Keep": a line of its own, read
  // line by line.
  const std::string forger = "X\n4096 1 41ed .";
  const std::vector<std::string> odd = {forger,  "Caf\xe9",   "Caf\xef\xbf\xbd", "*",
                                        "cover", "tab\tcr\r", "line end\n"};
  std::vector<std::string> lines = {"4096 1700000000 41ed ./Keep",
                                    "300 1700000000 81a4 ./Keep/Info.dat"};
  for (const auto& name : odd) {
    lines.push_back("4096 1700000001 41ed ./" + name);
    lines.push_back("9 1700000001 81a4 ./" + name + "/Info.dat");
  }
  lines.push_back("4096 1700000001 41ed ./" + forger + "/Keep");
  const Scan scan = parse_scan(scan_output("", lines, {"./Gone", "./Keep/gone.egg"}), "M");
  ASSERT_EQ(scan.folders.size(), odd.size() + 1);
  ASSERT_EQ(scan.folders.at("Keep").entries.size(), 2u);
  EXPECT_EQ(scan.folders.at("Keep").entries[1].size, 300u);
  const Scan keep_alone = parse_scan(scan_output("", {lines[0], lines[1]}), "M");
  EXPECT_EQ(scan.folders.at("Keep").signature, keep_alone.folders.at("Keep").signature)
      << "the forged line counted";
  EXPECT_EQ(scan.folders.at(forger).entries.size(), 3u);
  for (const auto& name : odd) {
    SCOPED_TRACE(name);
    ASSERT_EQ(scan.folders.count(name), 1u);
    EXPECT_EQ(find_entry(scan.folders.at(name), "Info.dat"), "Info.dat");
  }
}

// A move of another process holds a map aside while the scan runs: a folder missing from the
// first look is listed from its aside, with the signature its files give at their own place;
// one the last look found in place is left to be read again. Asides of maps that are in place,
// paths of no aside and a second aside of the same name change nothing.
TEST(ParseScan, MapsHeldAsideByAMoveAreStillListed) {
  const std::string aside = "../.vexmoor-push-77-aside-1-x";
  const std::vector<std::string> lines = {
      "4096 1700000000 41ed ./Keep",
      "10 1700000000 81a4 ./Keep/Info.dat",
      "4096 1700000000 41ed " + aside + "/Moved",
      "20 1700000001 81a4 " + aside + "/Moved/Info.dat",
      "4096 1700000002 41ed " + aside + "/Keep",
      "99 1700000002 81a4 " + aside + "/Keep/Info.dat",
      "4096 1700000003 41ed ../.vexmoor-push-78-aside-2-y/Moved",
      "4096 1700000003 41ed ../.vexmoor-push-78/Staged",
      "4096 1700000003 41ed ../elsewhere-aside-1/Other",
      "4096 1700000000 41ed ././Keep",
      "4096 1700000004 41ed ././Arrived",
      "7 1700000004 81a4 ././loose.txt"};
  const Scan scan = parse_scan(scan_output("", lines), "M");
  ASSERT_EQ(scan.folders.size(), 2u);
  const ScannedFolder& keep = scan.folders.at("Keep");
  EXPECT_EQ(files_at("Keep", keep), "Keep");
  ASSERT_EQ(keep.entries.size(), 2u);
  EXPECT_EQ(keep.entries[1].size, 10u) << "the map in place stands, not its old copy aside";
  const ScannedFolder& moved = scan.folders.at("Moved");
  EXPECT_EQ(files_at("Moved", moved), aside + "/Moved");
  ASSERT_EQ(moved.entries.size(), 2u);
  EXPECT_EQ(moved.entries[1].name, "Info.dat");
  EXPECT_EQ(moved.entries[1].size, 20u);
  EXPECT_EQ(scan.unread, std::vector<std::string>{"Arrived"});

  // The same files at their own place give the same signature: nothing is read again.
  const Scan home = parse_scan(
      scan_output("", {"4096 1700000000 41ed ./Moved", "20 1700000001 81a4 ./Moved/Info.dat"}),
      "M");
  EXPECT_EQ(home.folders.at("Moved").signature, moved.signature);
  EXPECT_EQ(files_at("Moved", home.folders.at("Moved")), "Moved");
}

TEST(ParseScan, OutputThatDidNotRunToItsEndIsAFailure) {
  const std::string files = "4096 1700000000 41ed ./Song A\n";
  for (const auto& [why, out] : std::vector<std::pair<const char*, std::string>>{
           {"nothing came (the cd failed, adb did not start)", ""},
           {"cut after the free space", "/dev/fuse 1 2 3 4% /x\nM\n"},
           {"cut half-way through the files", "M\nLi9Tb25nIEEA\nM stat\nNDA5"},
           {"cut just before the last line", "M\nLi9Tb25nIEEA\nM stat\nNDA5\n"},
           {"no stat part", "M\nLi9Tb25nIEEA\nM end\n"},
           {"names that are no base64", "M\n" + files + "M stat\n\nM end\n"},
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

// The marker a scan command prints its parts under.
std::string marker_of(const std::string& command) {
  const size_t end = command.find("; L=$(");
  const size_t start = command.rfind("echo ", end) + 5;
  return command.substr(start, end - start);
}

// A folder that the scan's last look found in place (a move ended meanwhile) is scanned
// again on its own and listed with its files.
TEST_F(HeadsetMapsTest, AFolderPutInPlaceDuringTheScanIsReadAgain) {
  FakeRunner runner([&](const std::vector<std::string>& argv) -> ProcessResult {
    const std::string& command = argv.back();
    const std::string m = marker_of(command);
    auto out = [&](const std::vector<std::string>& lines) {
      return ProcessResult{0, scan_output("", lines, {}, m), ""};
    };
    if (command.find("././") != std::string::npos) return out({"4096 1 41ed ././Arrived"});
    if (command.find("./Arrived") != std::string::npos) {
      return out({"4096 2 41ed ./Arrived", "30 2 81a4 ./Arrived/Info.dat"});
    }
    return ProcessResult{1, "", "unexpected"};
  });
  HeadsetBridge bridge(runner, dir_.path() / "base");
  const Scan scan = HeadsetMaps(bridge, dir_.path()).scan(TARGET);
  ASSERT_EQ(scan.folders.count("Arrived"), 1u);
  ASSERT_EQ(scan.folders.at("Arrived").entries.size(), 2u);
  EXPECT_EQ(scan.folders.at("Arrived").entries[1].size, 30u);
  EXPECT_TRUE(scan.unread.empty());
  EXPECT_EQ(runner.calls().size(), 2u);
}

// A file whose path is not UTF-8 is read through the headset's shell, by a command of plain
// ASCII (a command line of every host carries it), its bytes whole; within the size cap only.
TEST_F(HeadsetMapsTest, APathThatIsNotUtf8IsReadThroughTheShell) {
  const std::string image = std::string("\x89PNG\r\n\x1a\n\0\xff", 10);
  const std::string path = TARGET + "/Caf\xe9/cover.png";
  struct Case {
    const char* why;
    ProcessResult answer;
    size_t cap;
    std::optional<std::string> bytes;
  } cases[] = {
      {"read whole", {0, "ok\n" + base64_of(image) + "\n", ""}, 100, image},
      {"read through a terminal", {0, "ok\r\n" + base64_of(image) + "\r\n", ""}, 100, image},
      {"over the cap", {0, "ok\n" + base64_of(image) + "\n", ""}, 9, std::nullopt},
      {"no such file", {0, "", ""}, 100, std::nullopt},
      {"the shell's words", {0, "ok\nhead: Permission denied\n", ""}, 100, std::nullopt},
      {"adb failed", {1, "", "error: device offline"}, 100, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    FakeRunner runner([&](auto&) { return c.answer; });
    HeadsetBridge bridge(runner, dir_.path() / "base");
    EXPECT_EQ(HeadsetMaps(bridge, dir_.path()).pull(path, c.cap), c.bytes);
    const auto call = runner.calls().at(0);
    EXPECT_EQ(call.at(call.size() - 2), "shell");
    for (const char b : call.back()) EXPECT_LT(static_cast<unsigned char>(b), 0x80) << call.back();
    EXPECT_NE(call.back().find("Caf\\351/cover.png"), std::string::npos) << call.back();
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
              "cd " + TARGET + " && n=$(printf './-rf\\040it\\047sx') && n=\"${n%x}\" && " +
                  "if [ -d \"$n\" ]; then rm -rf \"$n\" && echo ok; else echo missing; fi");
  }
}

}  // namespace
}  // namespace vxp
