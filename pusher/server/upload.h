// Receives a multipart upload as it arrives: the first file part named "map" goes to an
// anonymous spool file, a short text field "new_version" is kept, every other part is read and
// dropped. One per request.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/cancel_flag.h"
#include "server/spool_file.h"

namespace vxp {

struct Upload {
  bool has_map = false;
  std::string filename;  // exactly as the client sent it
  std::unique_ptr<SpoolFile> file;
  std::optional<std::string> new_version;  // the field as sent, at most 16 bytes of it
};

// Reads the whole body through `reader`. Throws HttpError(413) once the content passes `cap`
// (a chunked body has no declared length to refuse earlier), ApiError(507, "host_full") when
// the spool file meets a full disk, HttpError(500) when it cannot be written otherwise, and
// ApiError "not_zip" when the body is no complete form (cut off, or malformed). The spool file
// vanishes with the exception. `on_map` is called with the map part's file name as soon as
// its head has arrived, before its content. Once `cancel` is set the rest is left unread:
// ApiError 409 "cancelled".
Upload receive_upload(const httplib::ContentReader& reader, const std::filesystem::path& spool_dir,
                      size_t cap,
                      const std::function<void(const std::string& filename)>& on_map = {},
                      const CancelFlag* cancel = nullptr);

}  // namespace vxp
