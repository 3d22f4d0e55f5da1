// An install that is refused or fails, with the code and status its reply carries. Thrown by
// the install's stages; the HTTP layer turns it into {"error_code": code[, "error": text]
// [, "details": details][, "folder": folder]}.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace vxp {

class InstallFailure : public std::runtime_error {
 public:
  InstallFailure(int status, std::string code, std::optional<std::string> text = std::nullopt,
                 std::string details = {})
      : std::runtime_error(code),
        status(status),
        code(std::move(code)),
        text(std::move(text)),
        details(std::move(details)) {}
  int status;
  std::string code;
  std::optional<std::string> text;    // for the user: names no internal folder
  std::string details;                // the tool's own words, paths and all; empty for none
  std::optional<std::string> folder;  // an installed folder the failure is about
};

}  // namespace vxp
