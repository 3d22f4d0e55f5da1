// The headset's tcpip service ("tcpip:PORT", what `adb tcpip PORT` opens): adb over Wi-Fi
// from then on. The fake keeps its first link and starts listening on its Wi-Fi address and
// that port too. Runs on its stream's thread.
#pragma once

#include <optional>
#include <string>

#include "connection.h"
#include "device.h"

namespace fakeheadset {

// The port of "tcpip:PORT" (1 to 65535); nothing for any other service name.
std::optional<int> parse_tcpip_service(const std::string& name);

void serve_tcpip(Device& device, Stream& stream, int port);

}  // namespace fakeheadset
