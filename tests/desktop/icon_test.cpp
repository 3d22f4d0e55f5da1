// Where ICON_PNG points, with and without the icon below the base folder.
#include <gtest/gtest.h>

#include <fstream>

#include "base/temp_folder.h"
#include "desktop/dock_icon.h"

namespace vxp {
namespace {

namespace fs = std::filesystem;

TEST(IconPng, PrefersTheIconBelowTheBaseElseNamesTheOneAboveItUnchecked) {
  const TempFolder folder("vxp-icon-");
  const fs::path base = folder.path() / "pusher";
  fs::create_directories(base);
  // Neither exists: the path above the base, ".." kept.
  EXPECT_EQ(icon_png_for(base).native(), (base / ".." / "appicon" / "icon_512.png").native());

  fs::create_directories(base / "appicon");
  std::ofstream(base / "appicon" / "icon_512.png") << "png";
  EXPECT_EQ(icon_png_for(base), base / "appicon" / "icon_512.png");
}

}  // namespace
}  // namespace vxp
