#include "library/install_plan.h"

#include "base/text.h"

namespace vxp {

namespace {

const InstalledMap* installed_as(const MapListing& listing, const std::string& name) {
  for (const auto& m : listing.maps) {
    if (same_ignoring_case(m->folder, name)) return m.get();
  }
  return nullptr;
}

// Whether an installed copy holds every file of the upload at its size. The scan sees the
// files directly in the map folder; those in subfolders of it (which maps rarely have) are
// taken as they are.
bool holds_every_file(const InstalledMap& installed, const UploadedMap& upload) {
  for (const auto& [name, size] : upload.sizes) {
    if (name.find('/') != std::string::npos) continue;
    if (file_size(installed.files, name) != size) return false;
  }
  return true;
}

// An earlier version of the song under another folder: the same title, artist and mapper (a
// map without a title names no song to compare), another hash.
const InstalledMap* earlier_version(const MapListing& listing, const UploadedMap& map) {
  if (map.info.title.empty()) return nullptr;
  for (const auto& m : listing.maps) {
    if (!m->broken && m->hash != map.hash && same_song(m->info, map.info)) return m.get();
  }
  return nullptr;
}

}  // namespace

InstallPlan plan_install(const MapListing& listing, const UploadedMap& map, const std::string& name,
                         const std::optional<std::string>& in_place_of, NewVersion new_version) {
  const InstalledMap* same = nullptr;  // a copy of the same map that lost or changed a file
  for (const auto& m : listing.maps) {
    if (m->hash.empty() || m->hash != map.hash) continue;
    if (holds_every_file(*m, map)) return {InstallPlan::Kind::already_installed, m->folder};
    if (!same) same = m.get();
  }
  if (same) return {InstallPlan::Kind::repair, same->folder, same};
  if (in_place_of) {
    const InstalledMap* old = installed_as(listing, *in_place_of);
    if (!old) return {InstallPlan::Kind::no_such_folder, *in_place_of};
    return {InstallPlan::Kind::replace, old->folder, old};
  }
  const InstalledMap* old = installed_as(listing, name);
  if (old && (old->broken || same_song(old->info, map.info))) {
    return {InstallPlan::Kind::replace, name, old};
  }
  if (new_version != NewVersion::keep) {
    if (const InstalledMap* earlier = earlier_version(listing, map)) {
      if (new_version == NewVersion::replace) {
        return {InstallPlan::Kind::replace, earlier->folder, earlier};
      }
      return {InstallPlan::Kind::new_version, name, earlier};
    }
  }
  if (!old) return {InstallPlan::Kind::fresh, name};
  std::string free = name;
  for (int n = 2; installed_as(listing, free); ++n) free = name + " (" + std::to_string(n) + ")";
  return {InstallPlan::Kind::fresh, free};
}

}  // namespace vxp
