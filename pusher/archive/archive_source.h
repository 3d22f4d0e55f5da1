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
