#include "tcpip_service.h"

namespace fakeheadset {

std::optional<int> parse_tcpip_service(const std::string& name) {
  const std::string prefix = "tcpip:";
  if (name.rfind(prefix, 0) != 0) return std::nullopt;
  const std::string digits = name.substr(prefix.size());
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int port = std::stoi(digits);
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

void serve_tcpip(Device& device, Stream& stream, int port) {
  // adbd's own words. A real one restarts and drops its USB link; this one keeps it.
  if (device.listen_tcpip && device.listen_tcpip(port)) {
    stream.write("restarting in TCP mode port: " + std::to_string(port) + "\n");
  } else {
    stream.write("error: cannot listen on port " + std::to_string(port) + "\n");
  }
}

}  // namespace fakeheadset
