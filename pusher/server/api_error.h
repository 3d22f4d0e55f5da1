// Refusals and failures that the HTTP boundary turns into replies, in one place (service.cpp).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace vxp {

// Replied as {"error_code": code[, "error": text]} with `status`, and the members of `more`
// beside them. Anything thrown that is not one of these types becomes the generic 500 reply,
// which says nothing of its cause.
class ApiError : public std::runtime_error {
 public:
  ApiError(int status, std::string code, std::optional<std::string> text = std::nullopt,
           bool body_unread = false, nlohmann::json more = nlohmann::json::object())
      : std::runtime_error(code),
        status(status),
        code(std::move(code)),
        text(std::move(text)),
        body_unread(body_unread),
        more(std::move(more)) {}
  int status;
  std::string code;
  std::optional<std::string> text;
  bool body_unread;  // close the connection after the reply
  nlohmann::json more;
};

// One of the service's standard replies (a plain status, no JSON), such as 413. When the
// request body was left unread, the connection is closed after the reply.
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, bool body_unread)
      : std::runtime_error("http " + std::to_string(status)),
        status(status),
        body_unread(body_unread) {}
  int status;
  bool body_unread;
};

}  // namespace vxp
