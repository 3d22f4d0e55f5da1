// Which folder is the map and what it is called, for both archive layouts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "archive/map_archive.h"
#include "work_dir.h"
#include "zip_fixture.h"

namespace vxp {
namespace {

using fixture::Kind;
using fixture::Member;

struct LayoutCase {
  const char* what;
  std::vector<Member> members;
  std::optional<std::string> fallback;
  std::string folder;  // relative to dest, "" for dest itself, "!no_info" for MapError(no_info)
  std::string name;
};

const std::string INFO = R"({"_version":"2.0.0","_songName":"x"})";

std::vector<LayoutCase> layout_cases() {
  return {
      {"root layout, named after the upload",
       {{"Info.dat", INFO}, {"song.egg", "ogg"}, {"Expert.dat", "{}"}},
       "My.Song.Remix.zip",
       "",
       "My.Song.Remix"},
      {"upper-case map file", {{"INFO.DAT", INFO}}, "song.ZIP", "", "song"},
      {"lower-case map file", {{"info.dat", INFO}}, "song.zip", "", "song"},
      {"no fallback: the archive's own file name", {{"Info.dat", INFO}}, std::nullopt, "", "map"},
      {"empty fallback: the archive's own file name", {{"Info.dat", INFO}}, "", "", "map"},
      {"near misses are not the map file",
       {{"Info.txt", INFO},
        {"Info.dat.bak", INFO},
        {"Info.dat/", "", Kind::folder},
        {"Info.dat/x", "x"}},
       "x.zip",
       "!no_info",
       ""},
      {"root wins over a map folder inside it",
       {{"Info.dat", INFO}, {"Sub/Info.dat", INFO}},
       "top.zip",
       "",
       "top"},
      {"folder layout ignores the upload's name",
       {{"Cool Map/Info.dat", INFO}, {"Cool Map/song.egg", "ogg"}},
       "upload.zip",
       "Cool Map",
       "Cool Map"},
      {"folder with its own entry",
       {{"Cool Map/", "", Kind::folder}, {"Cool Map/Info.dat", INFO}},
       "u.zip",
       "Cool Map",
       "Cool Map"},
      {"folder name keeps its extension",
       {{"Song.Remix/Info.dat", INFO}},
       "u.zip",
       "Song.Remix",
       "Song.Remix"},
      {"folder name is cleaned", {{"$$/Info.dat", INFO}}, "u.zip", "$$", "CustomMap"},
      {"files beside the map folder",
       {{"readme.txt", "hi"}, {"Map/Info.dat", INFO}},
       "u.zip",
       "Map",
       "Map"},
      {"code point order: upper case first",
       {{"b/Info.dat", INFO}, {"A/Info.dat", INFO}},
       "u.zip",
       "A",
       "A"},
      {"no numeric order",
       {{"Map 2/Info.dat", INFO}, {"Map 10/Info.dat", INFO}},
       "u.zip",
       "Map 10",
       "Map 10"},
      {"no case folding",
       {{"alpha/Info.dat", INFO}, {"Zed/Info.dat", INFO}},
       "u.zip",
       "Zed",
       "Zed"},
      {"hidden folder first",
       {{"a/Info.dat", INFO}, {".hidden/Info.dat", INFO}},
       "u.zip",
       ".hidden",
       "hidden"},
      {"ASCII before non-ASCII",
       {{"\xC3\x84pfel/Info.dat", INFO}, {"Zed/Info.dat", INFO}},
       "u.zip",
       "Zed",
       "Zed"},
      {"UTF-8 folder name",
       {{"Caf\xC3\xA9/Info.dat", INFO}},
       "u.zip",
       "Caf\xC3\xA9",
       "Caf\xC3\xA9"},
      {"first folder without a map file is passed over",
       {{"A/readme.txt", "x"}, {"B/Info.dat", INFO}},
       "u.zip",
       "B",
       "B"},
      {"a folder named Info.dat inside a folder does not count",
       {{"M/Info.dat/x", "x"}},
       "u.zip",
       "!no_info",
       ""},
      {"deeper map file is not found", {{"outer/inner/Info.dat", INFO}}, "u.zip", "!no_info", ""},
      {"members but no map file", {{"a.txt", "a"}, {"d/b.txt", "b"}}, "u.zip", "!no_info", ""},
  };
}

class Layout : public fixture::WorkDir {};

TEST_F(Layout, FindsAndNamesTheMapFolder) {
  for (const LayoutCase& c : layout_cases()) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dest);
    fixture::write_zip(zip, c.members);
    if (c.folder.starts_with('!')) {
      try {
        extract_map(zip, dest, c.fallback);
        ADD_FAILURE() << "expected " << c.folder;
      } catch (const MapError& e) {
        EXPECT_EQ(c.folder, "!no_info");
        EXPECT_EQ(e.failure, MapFailure::no_info);
      }
      continue;
    }
    const ExtractedMap got = extract_map(zip, dest, c.fallback);
    const std::filesystem::path want =
        c.folder.empty()
            ? dest
            : dest / std::filesystem::path(std::u8string(c.folder.begin(), c.folder.end()));
    EXPECT_EQ(got.folder, want);
    EXPECT_EQ(got.name, c.name);
  }
}

TEST_F(Layout, ArchiveWithoutMembersHasNoMap) {
  // libzip writes no file for an empty archive: this is the bare end record.
  fixture::write_bytes(zip, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  try {
    extract_map(zip, dest, "u.zip");
    ADD_FAILURE() << "expected no_info";
  } catch (const MapError& e) {
    EXPECT_EQ(e.failure, MapFailure::no_info);
  }
}

TEST_F(Layout, EntriesAlreadyInTheDestinationTakePart) {
  std::filesystem::create_directories(dest / "Earlier");
  fixture::write_bytes(dest / "Earlier" / "Info.dat", INFO);
  fixture::write_zip(zip, {{"Later/Info.dat", INFO}});
  EXPECT_EQ(extract_map(zip, dest, "u.zip").folder, dest / "Earlier");
}

TEST_F(Layout, LinksAreNeitherMapFilesNorMapFolders) {
  // Only links the unpacker did not write can be there: it never creates one.
  std::filesystem::create_directories(dest);
  const auto outside = root / "outside";
  std::filesystem::create_directories(outside);
  fixture::write_bytes(outside / "Info.dat", INFO);
  std::filesystem::create_symlink(outside / "Info.dat", dest / "Info.dat");
  std::filesystem::create_directory_symlink(outside, dest / "AAA");
  fixture::write_zip(zip, {{"readme.txt", "x"}});
  EXPECT_FALSE(has_info(dest));
  try {
    extract_map(zip, dest, "u.zip");
    ADD_FAILURE() << "expected no_info";
  } catch (const MapError& e) {
    EXPECT_EQ(e.failure, MapFailure::no_info);
  }
}

// An archive of several map folders is a map pack: each folder that holds Info.dat is a map,
// in code point order, named after its folder; the root layout stays one map.
TEST_F(Layout, APackGivesEveryMapFolderInOrder) {
  fixture::write_zip(zip, {{"b map/Info.dat", INFO},
                           {"b map/song.egg", "ogg"},
                           {"A: map/Info.dat", INFO},
                           {"no map/readme.txt", "x"},
                           {"c/Info.dat", INFO},
                           {"top.txt", "x"}});
  const std::vector<ExtractedMap> maps = extract_maps(zip, dest, "pack.zip");
  ASSERT_EQ(maps.size(), 3u);
  EXPECT_EQ(maps[0].folder, dest / "A: map");
  EXPECT_EQ(maps[0].name, "A map");
  EXPECT_EQ(maps[1].folder, dest / "b map");
  EXPECT_EQ(maps[2].name, "c");
  EXPECT_EQ(extract_map(zip, dest, "pack.zip").folder, dest / "A: map") << "the first map";

  fixture::write_zip(zip, {{"Info.dat", INFO}, {"Sub/Info.dat", INFO}});
  EXPECT_EQ(extract_maps(zip, root / "whole", "top.zip").size(), 1u);
}

// A map one folder too deep is named where it was found; an archive with none at all says
// nothing more than no_info.
TEST_F(Layout, AMapTwoFoldersDeepSaysWhereItsInfoDatIs) {
  struct Case {
    const char* what;
    std::vector<Member> members;
    std::string detail_has;  // empty: no detail
  } cases[] = {
      {"two folders deep",
       {{"Pack/Inner Map/Info.dat", INFO}, {"Pack/x.txt", "x"}},
       "“Pack/Inner Map”, two folders deep, which is too deep"},
      {"three folders deep is not looked for", {{"a/b/c/Info.dat", INFO}}, ""},
      {"no Info.dat anywhere", {{"a/readme.txt", "x"}}, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::write_zip(zip, c.members);
    const auto into = root / ("deep" + std::to_string(n++));
    try {
      extract_maps(zip, into, "u.zip");
      ADD_FAILURE() << "expected no_info";
    } catch (const MapError& e) {
      EXPECT_EQ(e.failure, MapFailure::no_info);
      if (c.detail_has.empty()) {
        EXPECT_EQ(e.detail, "");
      } else {
        EXPECT_NE(e.detail.find(c.detail_has), std::string::npos) << e.detail;
      }
    }
  }
}

}  // namespace
}  // namespace vxp
