// Where an uploaded map goes among those installed: the same map, a new version, a free name.
#include "library/install_plan.h"

#include <gtest/gtest.h>

namespace vxp {
namespace {

// The files go through a std::map, so they end up sorted by path with no path twice. Artist and
// mapper are the same as in uploaded(), so in these tests the title alone decides whether two maps
// are the same song.
SharedMap installed(std::string folder, std::string hash, std::string title, bool broken = false,
                    std::map<std::string, uint64_t> files = {}) {
  InstalledMap m;
  m.files.assign(files.begin(), files.end());
  m.folder = std::move(folder);
  m.hash = std::move(hash);
  m.info.title = std::move(title);
  m.info.artist = "Artist";
  m.info.mapper = "Mapper";
  m.broken = broken;
  return std::make_shared<const InstalledMap>(std::move(m));
}

// With no sizes given there is nothing to compare an installed copy against, so a matching hash
// alone is enough for already_installed.
UploadedMap uploaded(std::string hash, std::string title,
                     std::map<std::string, uint64_t> sizes = {}) {
  UploadedMap u;
  u.sizes = std::move(sizes);
  u.hash = std::move(hash);
  u.info.title = std::move(title);
  u.info.artist = "Artist";
  u.info.mapper = "Mapper";
  return u;
}

// The cases fix the order of the checks. An equal hash wins even under another folder name; next
// comes the folder of the wanted name, compared without regard to letter case; only then is a free
// name looked for.
TEST(InstallPlan, ChoosesByHashThenNameThenSong) {
  using K = InstallPlan::Kind;
  struct Case {
    const char* what;
    std::vector<SharedMap> there;
    UploadedMap map;
    std::string name;
    K kind;
    std::string folder;
  };
  // With "Song" and "Song (2)" both held by another song, the first free name is "Song (3)". A
  // size of 98 against 99, or a missing song.ogg, turns already_installed into repair, and the
  // plan keeps the installed folder "Song" even when the wanted name is "Other". The upload's
  // sub/x.dat is not among the installed files and still asks for no repair. In the last case both
  // hashes are empty and equal, yet the result must be fresh.
  const std::vector<Case> cases = {
      {"nothing installed", {}, uploaded("h1", "Song"), "Song", K::fresh, "Song"},
      {"the same map under another folder",
       {installed("Elsewhere", "h1", "Song")},
       uploaded("h1", "Song"),
       "Song",
       K::already_installed,
       "Elsewhere"},
      {"a new version of the same song",
       {installed("Song", "h0", "Song")},
       uploaded("h1", "Song"),
       "Song",
       K::replace,
       "Song"},
      {"the name in another letter case",
       {installed("SONG", "h0", "Song")},
       uploaded("h1", "Song"),
       "Song",
       K::replace,
       "Song"},
      {"a broken folder of that name is mended",
       {installed("Song", "", "", true)},
       uploaded("h1", "Other"),
       "Song",
       K::replace,
       "Song"},
      {"another song of that name gets a free name",
       {installed("Song", "h0", "Other"), installed("Song (2)", "h2", "Other")},
       uploaded("h1", "Song"),
       "Song",
       K::fresh,
       "Song (3)"},
      {"the same map with every file at its size",
       {installed("Song", "h1", "Song", false, {{"Info.dat", 10}, {"song.ogg", 99}})},
       uploaded("h1", "Song", {{"Info.dat", 10}, {"song.ogg", 99}, {"sub/x.dat", 5}}),
       "Other",
       K::already_installed,
       "Song"},
      {"the same map that lost its song file is copied again in its folder",
       {installed("Song", "h1", "Song", false, {{"Info.dat", 10}})},
       uploaded("h1", "Song", {{"Info.dat", 10}, {"song.ogg", 99}}),
       "Other",
       K::repair,
       "Song"},
      {"the same map with a file of another size is copied again",
       {installed("Song", "h1", "Song", false, {{"Info.dat", 10}, {"song.ogg", 98}})},
       uploaded("h1", "Song", {{"Info.dat", 10}, {"song.ogg", 99}}),
       "Song",
       K::repair,
       "Song"},
      {"a broken map's empty hash matches nothing",
       {installed("Broken", "", "", true)},
       uploaded("", "Song"),
       "Song",
       K::fresh,
       "Song"},
  };
  for (const auto& c : cases) {
    MapListing listing;
    listing.maps = c.there;
    const InstallPlan plan = plan_install(listing, c.map, c.name);
    EXPECT_EQ(plan.kind, c.kind) << c.what;
    EXPECT_EQ(plan.folder, c.folder) << c.what;
  }
}

// A caller may name the folder a new version goes in place of, whatever the map's own name.
TEST(InstallPlan, ANamedFolderIsReplacedWhenItIsThere) {
  using K = InstallPlan::Kind;
  MapListing listing;
  listing.maps = {installed("1a2b (Old - Mapper)", "h0", "Old"), installed("Same", "h1", "Song")};
  // The map's own name here matches neither installed folder, so a replace can come only from the
  // folder argument.
  const auto plan = [&](const UploadedMap& map, const std::string& folder) {
    return plan_install(listing, map, "1a2b (Song - Mapper)", folder);
  };
  // The folder is asked for in other letter cases, and the plan must give back the spelling that
  // is installed.
  const InstallPlan named = plan(uploaded("h2", "Song"), "1A2B (old - mapper)");
  EXPECT_EQ(named.kind, K::replace);
  EXPECT_EQ(named.folder, "1a2b (Old - Mapper)");
  // ASSERT and not EXPECT, because the next check reads through the pointer.
  ASSERT_NE(named.old, nullptr);
  EXPECT_EQ(named.old->hash, "h0");
  // A named folder that is not there is reported as such; the plan does not fall back on a fresh
  // install under the map's own name.
  EXPECT_EQ(plan(uploaded("h2", "Song"), "Gone").kind, K::no_such_folder);
  // The map itself installed already wins over the folder named.
  const InstallPlan there = plan(uploaded("h1", "Song"), "1a2b (Old - Mapper)");
  // The hash h1 is found in "Same", so the folder named in the call is left alone and no second
  // copy is planned.
  EXPECT_EQ(there.kind, K::already_installed);
  EXPECT_EQ(there.folder, "Same");
}

// A new version of a song installed under another folder waits for the player's choice: it
// goes in place of that folder, or beside it under its own name.
TEST(InstallPlan, ANewVersionUnderAnotherFolderIsOfferedThenReplacedOrKept) {
  using K = InstallPlan::Kind;
  using N = NewVersion;
  struct Case {
    const char* what;
    std::vector<SharedMap> there;
    UploadedMap map;
    N choice;
    K kind;
    std::string folder;
    // Empty means that plan.old is not looked at, not that it must be null.
    std::string old;  // the folder of the earlier version the plan names; empty: none
  };
  // Both untitled maps have the same artist and mapper and equal, empty titles. Comparing the
  // three fields alone would call them one song, so an empty title has to be ruled out.
  UploadedMap untitled = uploaded("h1", "");
  const SharedMap untitled_there = installed("Untitled", "h0", "");
  // Installed maps are shared as const, so the mapper is changed on a copy, which is then shared
  // in its turn.
  InstalledMap other_mapper_map = *installed("Song v1", "h0", "Song");
  other_mapper_map.info.mapper = "Someone else";
  const SharedMap other_mapper = std::make_shared<const InstalledMap>(other_mapper_map);
  // The first three cases have the same maps and differ only in the choice: ask gives new_version
  // with the map's own name "Song v2" and the old folder in plan.old, replace turns the folder
  // into "Song v1", and keep installs fresh as "Song v2". If another song already has "Song v2",
  // keep moves on to "Song v2 (2)". The choice plays no part when the folder of the same name
  // holds the earlier version: that is replaced even under ask.
  const std::vector<Case> cases = {
      {"asked",
       {installed("Song v1", "h0", "Song")},
       uploaded("h1", "Song"),
       N::ask,
       K::new_version,
       "Song v2",
       "Song v1"},
      {"replaced in place of the old folder",
       {installed("Song v1", "h0", "Song")},
       uploaded("h1", "Song"),
       N::replace,
       K::replace,
       "Song v1",
       "Song v1"},
      {"kept beside it",
       {installed("Song v1", "h0", "Song")},
       uploaded("h1", "Song"),
       N::keep,
       K::fresh,
       "Song v2",
       ""},
      {"kept beside it when its own name is another song's",
       {installed("Song v1", "h0", "Song"), installed("Song v2", "h9", "Other")},
       uploaded("h1", "Song"),
       N::keep,
       K::fresh,
       "Song v2 (2)",
       ""},
      {"the same folder name is replaced without asking, as before",
       {installed("Song v2", "h0", "Song")},
       uploaded("h1", "Song"),
       N::ask,
       K::replace,
       "Song v2",
       "Song v2"},
      {"the same map elsewhere is no new version",
       {installed("Song v1", "h1", "Song")},
       uploaded("h1", "Song"),
       N::ask,
       K::already_installed,
       "Song v1",
       ""},
      {"another mapper's map of the song is no earlier version",
       {other_mapper},
       uploaded("h1", "Song"),
       N::ask,
       K::fresh,
       "Song v2",
       ""},
      {"a map without a title names no song",
       {untitled_there},
       untitled,
       N::ask,
       K::fresh,
       "Song v2",
       ""},
      {"a broken folder is no earlier version",
       {installed("Song v1", "", "Song", true)},
       uploaded("h1", "Song"),
       N::ask,
       K::fresh,
       "Song v2",
       ""},
  };
  for (const auto& c : cases) {
    MapListing listing;
    listing.maps = c.there;
    // Every case wants the name "Song v2" and names no folder to replace, so a plan for "Song v1"
    // can come only from matching the song or the hash.
    const InstallPlan plan = plan_install(listing, c.map, "Song v2", std::nullopt, c.choice);
    EXPECT_EQ(plan.kind, c.kind) << c.what;
    EXPECT_EQ(plan.folder, c.folder) << c.what;
    if (c.old.empty() || c.kind == K::already_installed) continue;
    ASSERT_NE(plan.old, nullptr) << c.what;
    EXPECT_EQ(plan.old->folder, c.old) << c.what;
  }
}

}  // namespace
}  // namespace vxp
