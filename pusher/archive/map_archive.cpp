/*
 * Unpacks an archive and finds the maps in it by looking for Info.dat on disk. The whole archive
 * is extracted first; then the top folder is tried, then each folder directly in it, and only when
 * neither holds a map is one level deeper searched, to give a clearer error. The overloads without
 * a file system use the host's, and extract_map is the first result of extract_maps.
 */
#include "archive/map_archive.h"

#include <algorithm>
#include <vector>

#include "archive/map_name.h"
#include "archive/zip_extract.h"
#include "base/platform.h"

namespace vxp {

namespace {

// Compares without regard to ASCII case, so "Info.dat" and "INFO.DAT" both match. The length is
// checked first, which keeps the index inside INFO; sizeof counts the terminator, hence the - 1.
bool is_info_name(const std::u8string& name) {
  static constexpr char8_t INFO[] = u8"info.dat";
  if (name.size() != sizeof(INFO) - 1) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char8_t c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char8_t>(c - 'A' + 'a');
    if (c != INFO[i]) return false;
  }
  return true;
}

// Copies the UTF-8 bytes unchanged, with no conversion to the host's code page.
std::string to_string(const std::u8string& s) {
  return std::string(s.begin(), s.end());
}

}  // namespace

// Entries are judged by their own type, links not followed: a link is neither a map file nor
// a map folder, so a map never reaches outside what was unpacked.
bool has_info(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (is_info_name(entry.path().filename().u8string()) &&
        entry.symlink_status().type() == std::filesystem::file_type::regular) {
      return true;
    }
  }
  return false;
}

namespace {

// The folders directly in `folder`, links not followed, in code point order (UTF-8 bytes
// compare so on every host).
std::vector<std::u8string> folders_in(const std::filesystem::path& folder) {
  std::vector<std::u8string> folders;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.symlink_status().type() == std::filesystem::file_type::directory) {
      folders.push_back(entry.path().filename().u8string());
    }
  }
  // The directory iterator promises no order. Sorting makes the order of the maps, and so the one
  // extract_map picks, the same on each run.
  std::sort(folders.begin(), folders.end());
  return folders;
}

// Where a map lies one folder too deep ("outer/inner"), when one does.
std::optional<std::string> too_deep(const std::filesystem::path& dest,
                                    const std::vector<std::u8string>& first_level) {
  for (const std::u8string& outer : first_level) {
    const std::filesystem::path folder = dest / std::filesystem::path(outer);
    for (const std::u8string& inner : folders_in(folder)) {
      // Stops at the first hit in sorted order; one example is enough for the message.
      if (has_info(folder / std::filesystem::path(inner))) {
        return to_string(outer) + "/" + to_string(inner);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// Returns at least one map or throws. What lies in `dest` is judged from the disk, so a map
// already there before the call would be found as well.
std::vector<ExtractedMap> extract_maps(const std::filesystem::path& zip_path,
                                       const std::filesystem::path& dest,
                                       const std::optional<std::string>& fallback_name,
                                       ExtractFs& fs) {
  extract_archive(zip_path, dest, fs, IS_WIN);

  // Info.dat at the top makes the whole of `dest` one map, and the folders below are not searched
  // for others.
  if (has_info(dest)) {
    // Such a map has no folder to name it, so the name comes from `fallback_name`, or from the
    // archive's path when that is missing or empty.
    const std::string source =
        fallback_name && !fallback_name->empty() ? *fallback_name : to_string(zip_path.u8string());
    return {{dest, name_from_file(source, IS_WIN)}};
  }

  const std::vector<std::u8string> folders = folders_in(dest);
  std::vector<ExtractedMap> maps;
  for (const std::u8string& name : folders) {
    const std::filesystem::path folder = dest / std::filesystem::path(name);
    // A folder without Info.dat is passed over silently. `folder` keeps the name on disk, while
    // only the map's name is cleaned, so the path still opens.
    if (has_info(folder)) maps.push_back({folder, clean_name(to_string(name))});
  }
  if (!maps.empty()) return maps;
  // Reached only when no map was found, so a map lying too deep beside a good one raises no error.
  if (const auto deep = too_deep(dest, folders)) {
    throw MapError(MapFailure::no_info,
                   "Info.dat was found in “" + *deep +
                       "”, two folders deep, which is too deep: a map’s Info.dat must lie at the "
                       "top of the archive or in a folder at its top.");
  }
  throw MapError(MapFailure::no_info);
}

std::vector<ExtractedMap> extract_maps(const std::filesystem::path& zip_path,
                                       const std::filesystem::path& dest,
                                       const std::optional<std::string>& fallback_name) {
  return extract_maps(zip_path, dest, fallback_name, host_fs());
}

ExtractedMap extract_map(const std::filesystem::path& zip_path, const std::filesystem::path& dest,
                         const std::optional<std::string>& fallback_name, ExtractFs& fs) {
  // front() is valid because extract_maps throws rather than return an empty list. Of several maps
  // this is the first by folder name; the others stay unpacked in `dest`.
  return extract_maps(zip_path, dest, fallback_name, fs).front();
}

ExtractedMap extract_map(const std::filesystem::path& zip_path, const std::filesystem::path& dest,
                         const std::optional<std::string>& fallback_name) {
  return extract_map(zip_path, dest, fallback_name, host_fs());
}

}  // namespace vxp
