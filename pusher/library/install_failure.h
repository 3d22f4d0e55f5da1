// An install that is refused or fails, with the code and status its reply carries. Thrown by
// the install's stages; the HTTP layer turns it into {"error_code": code[, "error": text]}.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace vxp {

class InstallFailure : public std::runtime_error {
 public:
  InstallFailure(int status, std::string code, std::optional<std::string> text = std::nullopt)
      : std::runtime_error(code), status(status), code(std::move(code)), text(std::move(text)) {}
  int status;
  std::string code;
  std::optional<std::string> text;
};

}  // namespace vxp
