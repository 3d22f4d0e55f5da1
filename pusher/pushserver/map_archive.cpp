#include "map_archive.h"

namespace vxp {
// Placeholder until the unpacker lands.
}  // namespace vxp
