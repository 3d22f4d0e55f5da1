// An install that is refused or fails, with the code and status its reply carries. Thrown by
// the install's stages; the HTTP layer turns it into {"error_code": code[, "error": text]
// [, "folder": folder]}.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace vxp {

class InstallFailure : public std::runtime_error {
 public:
  InstallFailure(int status, std::string code, std::optional<std::string> text = std::nullopt,
                 std::optional<std::string> folder = std::nullopt)
      : std::runtime_error(code),
        status(status),
        code(std::move(code)),
        text(std::move(text)),
        folder(std::move(folder)) {}
  int status;
  std::string code;
  std::optional<std::string> text;
  std::optional<std::string> folder;  // an installed folder the failure is about
};

}  // namespace vxp
