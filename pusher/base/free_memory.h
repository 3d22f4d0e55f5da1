// Gives memory that the program has freed back to the system, so that a burst (a long
// listing) does not keep the process large afterwards. Safe from any thread.
#pragma once

namespace vxp {

void return_freed_memory();

}  // namespace vxp
