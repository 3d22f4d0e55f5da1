/*
 * Lists backups by name and fills in what each zip's manifest tells, so a zip without a readable
 * manifest still appears with its name, size and modification time. list_backups builds an entry
 * per file, lets read_manifest fill what it can, and sorts at the end. backup_path puts a
 * requested name through the same name test before making a path of it.
 */
#include "library/backup_shelf.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "archive/map_error.h"
#include "archive/zip_members.h"
#include "base/utf8_path.h"
#include "library/backup_folder.h"
#include "library/backup_writer.h"

namespace vxp {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::string modified_text(const fs::path& p) {
  std::error_code ec;
  const auto t = fs::last_write_time(p, ec);
  if (ec) return "";
  // The file clock and the system clock differ by a constant: measured once, here.
  const auto since = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      t - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
  const std::time_t when = std::chrono::system_clock::to_time_t(since);
  const std::tm local = local_time(when);
  char out[40];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%S%z", &local);
  return out;
}

void read_manifest(const fs::path& p, BackupEntry& e) {
  try {
    ZipMembers z(p);
    const auto text = z.read(MANIFEST_MEMBER, 4 << 20);
    if (!text) return;
    // Parsing without exceptions gives a discarded value for broken JSON; that is no object, so
    // the entry keeps its defaults.
    const json m = json::parse(*text, nullptr, false);
    if (!m.is_object()) return;
    if (auto d = m.value("device", json()); d.is_string()) e.device = d.get<std::string>();
    if (auto d = m.value("date", json()); d.is_string()) e.date = d.get<std::string>();
    // Only the array's length counts; without an array maps stays unset, which is not the same as
    // 0 maps.
    if (auto maps = m.value("maps", json()); maps.is_array()) e.maps = maps.size();
  } catch (const MapError&) {  // no zip we can read: listed by its file alone
  }
}

}  // namespace

std::vector<BackupEntry> list_backups(const fs::path& folder) {
  std::vector<BackupEntry> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = utf8_of(it->path().filename());
    if (!backup_file_name(name) || !it->is_regular_file(ec)) continue;
    BackupEntry e{name, "", "", std::nullopt, it->file_size(ec)};
    read_manifest(it->path(), e);
    if (e.date.empty()) e.date = modified_text(it->path());
    out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(), [](const BackupEntry& a, const BackupEntry& b) {
    // Dates compare as text, so T10:00 goes before T09:00 of the same day; equal dates fall back
    // to the file name.
    return a.date != b.date ? a.date > b.date : a.file < b.file;
  });
  return out;
}

std::optional<fs::path> backup_path(const fs::path& folder, const std::string& file) {
  if (!backup_file_name(file)) return std::nullopt;
  const fs::path p = folder / path_from_utf8(file);
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link is refused even when it points to a
  // regular file.
  if (!fs::is_regular_file(fs::symlink_status(p, ec))) return std::nullopt;
  return p;
}

}  // namespace vxp
