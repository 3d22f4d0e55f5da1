// Checks that the entries of a zip archive occupy disjoint bytes of the file. libzip does not
// expose where an entry's data lies, so the central directory is read here for the offsets.
// Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vxp {

// What the archive's end records declare about its central directory, before libzip reads it:
// the largest entry count and directory size that any candidate end record claims, so a
// hostile archive cannot hide a large directory behind a small decoy record.
struct DeclaredDirectory {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};

// Reads only the file's last 64 KiB and the records they point at. Throws MapError(bad_zip)
// when the file cannot be read; a file with no end record declares nothing (libzip then
// refuses it).
DeclaredDirectory declared_directory(const std::filesystem::path& zip_path);

// `comp_sizes` are the compressed sizes that libzip reports, entry by entry in index order;
// they must agree with the central directory read here. Throws MapError(bad_zip) when the
// directory cannot be read consistently with them, or when two entries (header and data)
// overlap, as in archive bombs whose entries share one compressed block.
void check_entries_disjoint(const std::filesystem::path& zip_path,
                            const std::vector<std::uint64_t>& comp_sizes);

}  // namespace vxp
