// Where ICON_PNG points, with and without the icon below the base folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "desktop/dock_icon.h"

namespace vxp {
namespace {

namespace fs = std::filesystem;

TEST(IconPng, PrefersTheIconBelowTheBaseElseNamesTheOneAboveItUnchecked) {
  const fs::path base =
      fs::temp_directory_path() / ("vxp-icon-" + std::to_string(::getpid())) / "pusher";
  fs::remove_all(base.parent_path());
  fs::create_directories(base);
  // Neither exists: the path above the base, ".." kept.
  EXPECT_EQ(icon_png_for(base).native(), (base / ".." / "appicon" / "icon_512.png").native());

  fs::create_directories(base / "appicon");
  std::ofstream(base / "appicon" / "icon_512.png") << "png";
  EXPECT_EQ(icon_png_for(base), base / "appicon" / "icon_512.png");
  fs::remove_all(base.parent_path());
}

}  // namespace
}  // namespace vxp
