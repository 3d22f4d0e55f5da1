// Why a map archive cannot be used, as the unpacker reports it.
#pragma once

#include <stdexcept>

namespace vxp {

enum class MapFailure {
  bad_zip,  // not a zip archive that can be read whole, or damaged
  no_info,  // no folder in it holds Info.dat
};

// The archive cannot be used, for the reason `failure`.
class MapError : public std::runtime_error {
 public:
  explicit MapError(MapFailure failure)
      : std::runtime_error(failure == MapFailure::bad_zip ? "unreadable or damaged zip archive"
                                                          : "no Info.dat in the archive"),
        failure(failure) {}
  MapFailure failure;
};

}  // namespace vxp
