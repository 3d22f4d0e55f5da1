// The application icon: ICON_PNG and set_dock_icon, the window's start-up callback.
// ICON_PNG is fixed on its first call (start-up); both are for the main thread.
#pragma once

#include <filesystem>

namespace vxp {

// <base>/appicon/icon_512.png when something is there, else <base>/../appicon/icon_512.png,
// unchecked and with the ".." kept.
std::filesystem::path icon_png_for(const std::filesystem::path& base);

// icon_png_for(BASE()), computed once.
const std::filesystem::path& ICON_PNG();

// Makes ICON_PNG the application's icon (on Linux the default icon of its windows). A missing
// or unreadable file changes nothing and says nothing.
void set_dock_icon();

}  // namespace vxp
