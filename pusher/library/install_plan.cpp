#include "library/install_plan.h"

#include "base/text.h"

namespace vxp {

namespace {

const InstalledMap* installed_as(const MapListing& listing, const std::string& name) {
  for (const auto& m : listing.maps) {
    if (same_ignoring_case(m.folder, name)) return &m;
  }
  return nullptr;
}

}  // namespace

InstallPlan plan_install(const MapListing& listing, const UploadedMap& map, const std::string& name,
                         const std::optional<std::string>& in_place_of) {
  for (const auto& m : listing.maps) {
    if (!m.hash.empty() && m.hash == map.hash) {
      return {InstallPlan::Kind::already_installed, m.folder};
    }
  }
  if (in_place_of) {
    const InstalledMap* old = installed_as(listing, *in_place_of);
    if (!old) return {InstallPlan::Kind::no_such_folder, *in_place_of};
    return {InstallPlan::Kind::replace, old->folder, old};
  }
  const InstalledMap* old = installed_as(listing, name);
  if (!old) return {InstallPlan::Kind::fresh, name};
  if (old->broken || same_song(old->info, map.info)) {
    return {InstallPlan::Kind::replace, name, old};
  }
  std::string free = name;
  for (int n = 2; installed_as(listing, free); ++n) free = name + " (" + std::to_string(n) + ")";
  return {InstallPlan::Kind::fresh, free};
}

}  // namespace vxp
