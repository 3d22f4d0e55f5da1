#include <malloc.h>

#include "base/free_memory.h"

namespace vxp {

namespace {

// glibc's own starting values, kept from then on.
constexpr int MMAP_THRESHOLD_BYTES = 128 << 10;
constexpr int TRIM_THRESHOLD_BYTES = 128 << 10;

}  // namespace

void return_freed_memory() {
  ::malloc_trim(0);
}

void bound_retained_memory() {
  // Setting either one turns glibc's moving thresholds off.
  ::mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD_BYTES);
  ::mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD_BYTES);
}

}  // namespace vxp
