// Why a map archive cannot be used, as the unpacker reports it.
#pragma once

#include <stdexcept>
#include <string>

namespace vxp {

// The archive cannot be used: `code` is "bad_zip" or "no_info".
class MapError : public std::runtime_error {
 public:
  explicit MapError(std::string code) : std::runtime_error(code), code(std::move(code)) {}
  std::string code;
};

}  // namespace vxp
