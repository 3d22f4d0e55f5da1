/*
 * Hands unused heap memory back through the C runtime's _heapmin.
 */
#include <malloc.h>

#include "base/free_memory.h"

namespace vxp {

void return_freed_memory() {
  ::_heapmin();
}

void bound_retained_memory() {}

}  // namespace vxp
