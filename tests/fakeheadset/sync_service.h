// The headset's file-sync service as adb push and pull use it: STAT, SEND with DATA and DONE,
// RECV, QUIT.
// Files land below the device's host folder. Runs on its stream's thread.
#pragma once

#include "connection.h"
#include "device.h"

namespace fakeheadset {

void serve_sync(Device& device, Stream& stream);

}  // namespace fakeheadset
