// A refusal or failure that the HTTP boundary turns into a JSON reply.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace vxp {

// Thrown by handlers; the service's exception handler replies
// {"error_code": code[, "error": text]} with `status`. Anything else thrown becomes the
// generic 500 reply, which says nothing of its cause.
class ApiError : public std::runtime_error {
 public:
  ApiError(int status, std::string code, std::optional<std::string> text = std::nullopt)
      : std::runtime_error(code), status(status), code(std::move(code)), text(std::move(text)) {}
  int status;
  std::string code;
  std::optional<std::string> text;
};

}  // namespace vxp
