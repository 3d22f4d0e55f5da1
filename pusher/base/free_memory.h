// Gives memory that the program has freed back to the system, so that a burst (a long
// listing) does not keep the process large afterwards. Safe from any thread.
#pragma once

namespace vxp {

void return_freed_memory();

// Keeps the allocator from holding on to what a burst freed, for the whole process: called once
// at its start. glibc by default raises its threshold for giving memory back each time a
// large buffer is freed (up to 64 MiB may then stay free at a heap's end), and the heaps of
// threads other than the first give back their free end only on a free that leaves more than
// that threshold there, never on return_freed_memory: after a listing of many MiB a connection
// thread's heap kept most of it. With glibc's starting thresholds fixed, a large buffer is
// mapped and unmapped on its own, and a heap's free end goes back once it passes 128 KiB.
// Nothing on other systems.
void bound_retained_memory();

}  // namespace vxp
