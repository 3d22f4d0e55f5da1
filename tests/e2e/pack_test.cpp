// Map packs, a map too deep, and new versions of installed songs, through POST /api/push, the
// real adb client and the fake headset.
#include <gtest/gtest.h>

#include "files_on_disk.h"
#include "map_zip.h"
#include "session.h"

namespace vxp::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A 2.x map of the song `title` by "Artist", mapped by "Mapper"; `version` changes its hash.
Files song(const std::string& title, const std::string& version = "1") {
  return {{"Info.dat", R"({"_version":"2.0.0","_songName":")" + title +
                           R"(","_songAuthorName":"Artist","_levelAuthorName":"Mapper",)"
                           R"("_songFilename":"song.egg","_difficultyBeatmapSets":[)"
                           R"({"_beatmapCharacteristicName":"Standard","_difficultyBeatmaps":)"
                           R"([{"_difficulty":"Expert","_beatmapFilename":"Expert.dat"}]}]})"},
          {"Expert.dat", R"({"_notes":[],"v":")" + version + R"("})"},
          {"song.egg", noise(20'000, 3)}};
}

// The same map, its difficulty file missing: the game could not load it.
Files broken(const std::string& title) {
  Files f = song(title);
  f.erase("Expert.dat");
  return f;
}

Files pack(std::initializer_list<std::pair<std::string, Files>> maps) {
  Files out;
  for (const auto& [folder, files] : maps) out.merge(in_folder(folder, files));
  return out;
}

// The folders in the custom-levels folder, each with its files.
std::map<std::string, Files> installed(const Session& s) {
  std::map<std::string, Files> out;
  for (const auto& e : fs::directory_iterator(s.headset->host(CUSTOM_LEVELS))) {
    out[e.path().filename().string()] = tree(e.path());
  }
  return out;
}

// Each entry of "maps" as {source or name, what became of it}.
std::vector<std::pair<std::string, std::string>> outcomes(const json& body) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& m : body.at("maps")) {
    const std::string what = m.value("ok", false) ? (m.value("already_installed", false) ? "there"
                                                     : m.value("replaced", false) ? "replaced"
                                                                                  : "installed")
                                                  : m.value("error_code", std::string("?"));
    out.emplace_back(m.value("source", m.value("name", std::string())), what);
  }
  return out;
}

TEST(MapPack, EveryMapInstallsWithItsOwnOutcomeAndOneAlreadyThereIsLeftAlone) {
  Session s;
  s.make_headset_dir(CUSTOM_LEVELS);
  ASSERT_EQ(s.service.push("Beta.zip", make_zip(song("Beta"))).status, 200);
  const fs::file_time_type beta_before =
      fs::last_write_time(s.headset->host(CUSTOM_LEVELS + "/Beta/Info.dat"));

  const Reply r = s.service.push(
      "pack.zip",
      make_zip(pack({{"Alpha", song("Alpha")}, {"Beta", song("Beta")}, {"Gamma", song("Gamma")}})));
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(outcomes(r.body),
            (std::vector<std::pair<std::string, std::string>>{
                {"Alpha", "installed"}, {"Beta", "there"}, {"Gamma", "installed"}}));
  // The first map's fields stay at the top.
  EXPECT_EQ(r.body.at("ok"), true);
  EXPECT_EQ(r.body.at("name"), "Alpha");
  EXPECT_EQ(r.body.at("maps").at(1).at("name"), "Beta");
  EXPECT_EQ(r.body.at("maps").at(2).at("title"), "Gamma");

  const auto on_headset = installed(s);
  ASSERT_EQ(on_headset.size(), 3u);
  EXPECT_EQ(on_headset.at("Alpha"), song("Alpha"));
  EXPECT_EQ(on_headset.at("Gamma"), song("Gamma"));
  EXPECT_EQ(fs::last_write_time(s.headset->host(CUSTOM_LEVELS + "/Beta/Info.dat")), beta_before)
      << "the map already there is not copied again";
  EXPECT_EQ(s.leftover_work_folders(), std::vector<std::string>{});
}

TEST(MapPack, ABrokenMapFailsAloneAndAPackOfOnlyBrokenMapsIsRefused) {
  Session s;
  s.make_headset_dir(CUSTOM_LEVELS);
  const Reply r = s.service.push(
      "pack.zip",
      make_zip(pack({{"Alpha", song("Alpha")}, {"Bad", broken("Bad")}, {"Gamma", song("Gamma")}})));
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(outcomes(r.body),
            (std::vector<std::pair<std::string, std::string>>{
                {"Alpha", "installed"}, {"Bad", "bad_map"}, {"Gamma", "installed"}}));
  EXPECT_EQ(r.body.at("maps").at(1).at("error"), "the archive lacks Expert.dat");
  auto on_headset = installed(s);
  EXPECT_EQ(on_headset.size(), 2u);
  EXPECT_FALSE(on_headset.contains("Bad"));

  // No map went in: the first map's failure is the reply, with every map's beside it.
  const Reply none = s.service.push(
      "bad pack.zip", make_zip(pack({{"One", broken("One")}, {"Two", broken("Two")}})));
  EXPECT_EQ(none.status, 400) << none.body.dump();
  EXPECT_EQ(none.body.at("error_code"), "bad_map");
  EXPECT_EQ(none.body.at("source"), "One");
  EXPECT_EQ(outcomes(none.body), (std::vector<std::pair<std::string, std::string>>{
                                     {"One", "bad_map"}, {"Two", "bad_map"}}));
  EXPECT_EQ(installed(s).size(), 2u);
  EXPECT_EQ(s.leftover_work_folders(), std::vector<std::string>{});
}

// A copy that fails stops the pack: the maps before it stay installed, those after it are not
// tried, and nothing is left in the staging folder.
TEST(MapPack, AFailedCopyLeavesTheMapsBeforeItAndTriesNoneAfterIt) {
  HeadsetOptions refusing;
  refusing.extra = {"--refuse", "*/refused.dat"};
  Session s(refusing);
  s.make_headset_dir(CUSTOM_LEVELS);
  Files beta = song("Beta");
  beta["refused.dat"] = "x";
  const Reply r = s.service.push(
      "pack.zip",
      make_zip(pack({{"Alpha", song("Alpha")}, {"Beta", beta}, {"Gamma", song("Gamma")}})));
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(outcomes(r.body),
            (std::vector<std::pair<std::string, std::string>>{
                {"Alpha", "installed"}, {"Beta", "push_failed"}, {"Gamma", "push_failed"}}));
  EXPECT_NE(r.body["maps"][1].value("error", "").find("Permission denied"), std::string::npos)
      << r.body.dump();
  EXPECT_EQ(r.body["maps"][2].value("error", ""),
            "not copied: the copy of “Beta” failed before it");
  EXPECT_EQ(installed(s), (std::map<std::string, Files>{{"Alpha", song("Alpha")}}));
  for (const auto& e : fs::directory_iterator(s.headset->host(SONGCORE))) {
    EXPECT_EQ(e.path().filename().string().rfind(".vexmoor-push-", 0), std::string::npos)
        << "left on the headset: " << e.path().filename();
  }
}

TEST(MapPack, AMapTwoFoldersDeepIsNamedWhereItsInfoDatWasFound) {
  Session s;
  s.make_headset_dir(CUSTOM_LEVELS);
  const Reply r =
      s.service.push("nested.zip", make_zip(in_folder("Outer", in_folder("Inner", song("S")))));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body.at("error_code"), "no_info");
  EXPECT_NE(r.body.value("error", "").find("“Outer/Inner”, two folders deep, which is too deep"),
            std::string::npos)
      << r.body.dump();
  EXPECT_TRUE(installed(s).empty());
}

// A new version of a song installed under another folder is offered first, and goes in
// place of the old folder, or beside it, as the player answers.
TEST(NewVersion, IsOfferedThenReplacesTheOldFolderOrIsKeptBesideIt) {
  Session s;
  s.make_headset_dir(CUSTOM_LEVELS);
  ASSERT_EQ(s.service.push("Song v1.zip", make_zip(song("Song", "1"))).status, 200);

  const Reply offer = s.service.push("Song v2.zip", make_zip(song("Song", "2")));
  EXPECT_EQ(offer.status, 409) << offer.body.dump();
  EXPECT_EQ(offer.body.at("error_code"), "new_version");
  EXPECT_EQ(offer.body.at("folder"), "Song v1");
  EXPECT_EQ(installed(s), (std::map<std::string, Files>{{"Song v1", song("Song", "1")}}))
      << "nothing changes before the player answers";

  const Reply replaced =
      s.service.push("Song v2.zip", make_zip(song("Song", "2")), "", {{"new_version", "replace"}});
  ASSERT_EQ(replaced.status, 200) << replaced.body.dump();
  EXPECT_EQ(replaced.body.at("name"), "Song v1");
  EXPECT_EQ(replaced.body.at("replaced"), true);
  EXPECT_EQ(installed(s), (std::map<std::string, Files>{{"Song v1", song("Song", "2")}}));

  const Reply kept =
      s.service.push("Song v3.zip", make_zip(song("Song", "3")), "", {{"new_version", "keep"}});
  ASSERT_EQ(kept.status, 200) << kept.body.dump();
  EXPECT_EQ(kept.body.at("name"), "Song v3");
  EXPECT_EQ(installed(s), (std::map<std::string, Files>{{"Song v1", song("Song", "2")},
                                                        {"Song v3", song("Song", "3")}}));

  const Reply odd =
      s.service.push("Song v4.zip", make_zip(song("Song", "4")), "", {{"new_version", "both"}});
  EXPECT_EQ(odd.status, 400);
  EXPECT_EQ(odd.body.at("error_code"), "bad_request");
}

}  // namespace
}  // namespace vxp::e2e
