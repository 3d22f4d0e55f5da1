// Checks that the entries of a zip archive occupy disjoint bytes of the file. libzip does not
// expose where an entry's data lies, so the central directory is read here for the offsets.
// Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vxp {

// `comp_sizes` are the compressed sizes that libzip reports, entry by entry in index order;
// they must agree with the central directory read here. Throws MapError(bad_zip) when the
// directory cannot be read consistently with them, or when two entries (header and data)
// overlap, as in archive bombs whose entries share one compressed block.
void check_entries_disjoint(const std::filesystem::path& zip_path,
                            const std::vector<std::uint64_t>& comp_sizes);

}  // namespace vxp
