/*
 * Reads an archive through a libzip handle that stays open for the object's life. Construction
 * copies each member's raw name and declared size into parallel vectors, and reads and copies then
 * go by index into both. Copying turns each chosen member into a pair of callbacks, through which
 * write_zip pulls the bytes straight out of this archive.
 */
#include "archive/zip_members.h"

#include <cerrno>

#include "archive/archive_source.h"
#include "archive/map_error.h"
#include "archive/zip_writer.h"

namespace vxp {

ZipMembers::ZipMembers(const std::filesystem::path& path) {
  zip_source_t* src = nullptr;
  try {
    src = archive_source(path);
  } catch (const std::system_error&) {
    throw MapError(MapFailure::bad_zip);
  }
  zip_error_t error;
  zip_error_init(&error);
  za_ = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  zip_error_fini(&error);
  if (!za_) {
    // libzip takes over the source only when the open succeeds, so here it is still ours to free.
    zip_source_free(src);
    throw MapError(MapFailure::bad_zip);
  }
  const zip_int64_t n = zip_get_num_entries(za_, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    const char* name = zip_get_name(za_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!name || zip_stat_index(za_, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
      // The destructor does not run for a constructor that throws, so the handle is discarded by
      // hand.
      zip_discard(za_);
      throw MapError(MapFailure::bad_zip);
    }
    names_.emplace_back(name);
    sizes_.push_back((st.valid & ZIP_STAT_SIZE) ? st.size : 0);
  }
}

ZipMembers::~ZipMembers() {
  zip_discard(za_);
}

std::optional<std::string> ZipMembers::read(const std::string& name, size_t max_bytes) {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) return read(i, max_bytes);
  }
  return std::nullopt;
}

std::optional<std::string> ZipMembers::read(size_t i, size_t max_bytes) {
  if (i >= names_.size() || sizes_[i] > max_bytes) return std::nullopt;
  zip_file_t* f = zip_fopen_index(za_, i, 0);
  if (!f) throw MapError(MapFailure::bad_zip);
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    const zip_int64_t got = zip_fread(f, buf, sizeof buf);
    if (got < 0) {
      zip_fclose(f);
      throw MapError(MapFailure::bad_zip);
    }
    // Reading on until 0 matters even when the size is known: libzip compares the CRC at the
    // member's end.
    if (got == 0) break;
    out.append(buf, static_cast<size_t>(got));
    // The declared size is not enforced by libzip: count the bytes.
    if (out.size() > max_bytes) {
      zip_fclose(f);
      return std::nullopt;
    }
  }
  zip_fclose(f);
  return out;
}

void ZipMembers::copy_to(const std::filesystem::path& dest,
                         const std::vector<std::pair<size_t, std::string>>& members) {
  std::vector<ZipMember> out;
  // One handle serves the whole copy: write_zip takes members in order, so opening the next closes
  // the one before, and the last stays open until the cleanup below.
  zip_file_t* current = nullptr;
  for (const auto& [i, name] : members) {
    const size_t index = i;
    out.push_back({name, sizes_.at(index), 0,
                   [this, index, &current] {
                     if (current) zip_fclose(current);
                     // Becomes null when the open fails, so the cleanup does not close the old
                     // handle twice.
                     current = zip_fopen_index(za_, index, 0);
                     if (!current) throw MapError(MapFailure::bad_zip);
                   },
                   [&current](char* buf, size_t n) -> size_t {
                     const zip_int64_t got = zip_fread(current, buf, n);
                     if (got < 0) {
                       throw MapError(MapFailure::bad_zip);
                     }
                     return static_cast<size_t>(got);
                   }});
  }
  try {
    write_zip(dest, out);
  } catch (...) {
    if (current) zip_fclose(current);
    throw;
  }
  if (current) zip_fclose(current);
}

}  // namespace vxp
