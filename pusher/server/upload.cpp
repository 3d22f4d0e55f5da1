#include "server/upload.h"

#include <algorithm>
#include <system_error>

#include "archive/extract_fs.h"
#include "server/api_error.h"

namespace vxp {

Upload receive_upload(const httplib::ContentReader& reader, const std::filesystem::path& spool_dir,
                      size_t cap, const std::function<void(const std::string&)>& on_map,
                      const CancelFlag* cancel) {
  Upload up;
  bool in_map = false;
  bool in_choice = false;
  bool too_large = false;
  bool write_failed = false;
  bool disk_full = false;
  bool cancelled = false;
  auto failed = [&](const std::system_error& e) {
    write_failed = true;
    disk_full = is_disk_full(e);
    return false;
  };
  size_t seen = 0;
  // Content of every part counts against the cap; it never exceeds the body's own size.
  bool complete = reader(
      [&](const httplib::MultipartFormData& part) {
        in_map = !up.has_map && part.name == "map";
        in_choice = part.name == "new_version" && part.filename.empty();
        if (in_choice) up.new_version.emplace();
        if (in_map) {
          up.has_map = true;
          up.filename = part.filename;
          try {
            up.file = std::make_unique<SpoolFile>(spool_dir);
          } catch (const std::system_error& e) {
            return failed(e);
          }
          if (on_map) on_map(up.filename);
        }
        return true;
      },
      [&](const char* data, size_t size) {
        if (cancel && cancel->cancelled()) {
          cancelled = true;
          return false;
        }
        seen += size;
        if (seen > cap) {
          too_large = true;
          return false;
        }
        if (in_choice && up.new_version->size() < 16) {
          up.new_version->append(data, std::min<size_t>(size, 16 - up.new_version->size()));
        }
        if (in_map) {
          try {
            up.file->write(data, size);
          } catch (const std::system_error& e) {
            return failed(e);
          }
        }
        return true;
      });
  if (cancelled) throw ApiError(409, "cancelled", std::nullopt, true);
  if (too_large) throw HttpError(413, true);
  if (disk_full) throw ApiError(507, "host_full", std::nullopt, true);
  if (write_failed) throw HttpError(500, true);
  // A body cut off or malformed holds no usable "map" part. When the client has gone, nobody
  // reads this reply; the point is that nothing of it is kept.
  if (!complete) throw ApiError(400, "not_zip", std::nullopt, true);
  return up;
}

}  // namespace vxp
