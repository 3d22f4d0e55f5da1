// The archive file as a libzip source with large read-ahead: libzip's own file source reads
// compressed data a few KiB at a time, with a seek before each read. One source per zip_t;
// a source is used by one thread.
#pragma once

#include <zip.h>

#include <filesystem>

namespace vxp {

// A seekable read-only source over `path`, owned by the caller until zip_open_from_source
// takes it. Throws std::system_error when the file cannot be opened or measured.
zip_source_t* archive_source(const std::filesystem::path& path);

}  // namespace vxp

namespace vxp {

// A source that writes a new archive at `path`: libzip writes it to a temporary file in the
// same folder and renames that into place only when the archive is closed whole (a failed or
// discarded write removes it). Throws std::system_error when it cannot be made.
zip_source_t* new_archive_source(const std::filesystem::path& path);

}  // namespace vxp
