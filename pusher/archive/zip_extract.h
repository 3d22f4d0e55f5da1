// Extracts every member of a zip archive below a destination folder, with libzip reading and
// the writes going through an ExtractFs. Stateless; calls with distinct destinations may run
// at once on any threads.
#pragma once

#include <filesystem>

#include "archive/extract_fs.h"

namespace vxp {

// Writes only regular files and folders, every one of them inside `dest` (member paths are
// cleaned by clean_member_path; `windows` picks its Windows reading). Links and other special
// members are skipped; of several members with one path, the last wins. Before writing
// anything the archive is refused when its declared sizes exceed the free space at `dest` or
// two entries share bytes; a member that yields more or fewer bytes than it declares, or fails
// its CRC, is damaged. Creates `dest` even for an archive with no members.
//
// Throws MapError(bad_zip) when the archive cannot be opened or read, is damaged, or the
// host's file system fails; other failures of the zip reader propagate as std::runtime_error
// (std::bad_alloc when it runs out of memory). Whatever was written stays in `dest`.
void extract_archive(const std::filesystem::path& zip_path, const std::filesystem::path& dest,
                     ExtractFs& fs, bool windows);

}  // namespace vxp
