// Extracts every member of a zip archive below a destination folder, with libzip reading and
// the writes going through an ExtractFs. Stateless; calls with distinct destinations may run
// at once on any threads.
#pragma once

#include <cstdint>
#include <filesystem>

#include "archive/extract_fs.h"

namespace vxp {

// Real maps hold tens of files; an archive with more members than this is no map, and
// refusing it before libzip reads its directory keeps the unpacker's memory small.
inline constexpr std::uint64_t MAX_MEMBERS = 10'000;
// The same for the central directory's size (names, comments and extra fields).
inline constexpr std::uint64_t MAX_DIRECTORY_BYTES = 16ull << 20;
// The most an archive may unpack to: four times the largest upload.
inline constexpr std::uint64_t MAX_UNPACKED_BYTES = 4ull * 300 * 1024 * 1024;
// What stays free on the file system after an unpack: 5 % of it, at most 64 MiB.
inline constexpr std::uint64_t MAX_SPACE_FLOOR = 64ull << 20;
std::uint64_t space_floor(std::uint64_t capacity);

// Writes only regular files and folders, every one of them inside `dest` (member paths are
// cleaned by clean_member_path; `windows` picks its Windows reading). Links, other special
// members and macOS's metadata (__MACOSX/, .DS_Store) are skipped; of several members with one
// path, the last wins. Before writing anything the archive is refused when it has more than
// MAX_MEMBERS members, its declared sizes pass MAX_UNPACKED_BYTES, or two entries share bytes
// ("bad_zip"), and when the free space at `dest`, less what other unpacks under way have
// claimed, would fall below space_floor ("host_full"). A member that yields more or fewer
// bytes than it declares, or fails its CRC, is damaged. Creates `dest` even for an archive
// with no members.
//
// Throws MapError(bad_zip) when the archive cannot be opened or read, is damaged, or the
// host's file system fails, MapError(host_full) when that file system is full; other
// failures of the zip reader propagate as std::runtime_error (std::bad_alloc when it runs out
// of memory). Whatever was written stays in `dest`.
void extract_archive(const std::filesystem::path& zip_path, const std::filesystem::path& dest,
                     ExtractFs& fs, bool windows);

}  // namespace vxp
