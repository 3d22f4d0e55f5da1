#include <malloc.h>

#include "base/free_memory.h"

namespace vxp {

void return_freed_memory() {
  ::malloc_trim(0);
}

}  // namespace vxp
