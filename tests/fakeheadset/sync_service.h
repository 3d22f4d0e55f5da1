// The headset's file-sync service as adb push uses it: STAT, SEND with DATA and DONE, QUIT.
// Files land below the device's host folder. Runs on its stream's thread.
#pragma once

#include "connection.h"
#include "device.h"

namespace fakeheadset {

void serve_sync(Device& device, Stream& stream);

}  // namespace fakeheadset
