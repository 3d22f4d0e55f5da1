// A zip archive read member by member, such as a backup: its names byte for byte, small
// members read whole within a limit, and chosen members copied into a new archive (stored,
// under new names) without unpacking them on disk. Not thread-safe: one thread per object.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vxp {

class ZipMembers {
 public:
  // Throws MapError(bad_zip) when `path` is no zip archive that can be read, or has entries
  // that share their bytes or names.
  explicit ZipMembers(const std::filesystem::path& path);
  ~ZipMembers();
  ZipMembers(const ZipMembers&) = delete;
  ZipMembers& operator=(const ZipMembers&) = delete;

  size_t count() const { return names_.size(); }
  // The name of member `i` as it is stored.
  const std::string& name(size_t i) const { return names_[i]; }
  uint64_t size(size_t i) const { return sizes_[i]; }

  // The member named `name` whole; nothing when there is none or it is over `max_bytes`.
  // Throws MapError(bad_zip) when it cannot be read whole (damaged, a CRC that fails).
  std::optional<std::string> read(const std::string& name, size_t max_bytes);
  std::optional<std::string> read(size_t i, size_t max_bytes);

  // Writes a new archive at `dest` holding members (index, new name), stored. Throws
  // MapError(bad_zip) when a member cannot be read, ZipWriteError when `dest` cannot be
  // written.
  void copy_to(const std::filesystem::path& dest,
               const std::vector<std::pair<size_t, std::string>>& members);

 private:
  zip_t* za_ = nullptr;
  std::vector<std::string> names_;
  std::vector<uint64_t> sizes_;
};

}  // namespace vxp
