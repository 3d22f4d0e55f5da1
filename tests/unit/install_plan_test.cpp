// Where an uploaded map goes among those installed: the same map, a new version, a free name.
#include "library/install_plan.h"

#include <gtest/gtest.h>

namespace vxp {
namespace {

InstalledMap installed(std::string folder, std::string hash, std::string title,
                       bool broken = false) {
  InstalledMap m;
  m.folder = std::move(folder);
  m.hash = std::move(hash);
  m.info.title = std::move(title);
  m.info.artist = "Artist";
  m.info.mapper = "Mapper";
  m.broken = broken;
  return m;
}

UploadedMap uploaded(std::string hash, std::string title) {
  UploadedMap u;
  u.hash = std::move(hash);
  u.info.title = std::move(title);
  u.info.artist = "Artist";
  u.info.mapper = "Mapper";
  return u;
}

TEST(InstallPlan, ChoosesByHashThenNameThenSong) {
  using K = InstallPlan::Kind;
  struct Case {
    const char* what;
    std::vector<InstalledMap> there;
    UploadedMap map;
    std::string name;
    K kind;
    std::string folder;
  };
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

}  // namespace
}  // namespace vxp
