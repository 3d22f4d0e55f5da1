// Why a map archive cannot be used, as the unpacker reports it.
#pragma once

#include <stdexcept>
#include <string>

namespace vxp {

enum class MapFailure {
  bad_zip,    // not a zip archive that can be read whole, or damaged
  no_info,    // no folder in it holds Info.dat
  host_full,  // the host's file system has no room left to unpack it
};

// The archive cannot be used, for the reason `failure`.
class MapError : public std::runtime_error {
 public:
  explicit MapError(MapFailure failure, std::string detail = "")
      : std::runtime_error(failure == MapFailure::bad_zip   ? "unreadable or damaged zip archive"
                           : failure == MapFailure::no_info ? "no Info.dat in the archive"
                                                            : "no room to unpack the archive"),
        failure(failure),
        detail(std::move(detail)) {}
  MapFailure failure;
  std::string detail;  // words for the player, when there is more to say than the failure
};

}  // namespace vxp
