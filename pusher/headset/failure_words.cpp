#include "headset/failure_words.h"

#include <algorithm>
#include <sstream>

#include "base/text.h"

namespace vxp {

bool tells_of_lost_headset(const std::string& words) {
  // adb's words for a transport that broke or a device that is no longer attached.
  static const char* const lost[] = {
      "couldn't read from device",
      "failed to read copy response",
      "device offline",
      "no devices/emulators found",
      "protocol fault",
      "Connection reset by peer",
      "error: closed",
      "connect failed: closed",
      "Broken pipe",
  };
  for (const char* w : lost) {
    if (words.find(w) != std::string::npos) return true;
  }
  // "error: device 'SERIAL' not found"
  const auto device = words.find("device '");
  return device != std::string::npos && words.find("' not found", device) != std::string::npos;
}

std::optional<std::string> plain_cause(const std::string& words) {
  std::istringstream lines(words);
  std::string first, line;
  while (std::getline(lines, line)) {
    line = trim(line);
    if (line.empty()) continue;
    if (first.empty()) first = line;
    if (line.find("error") != std::string::npos) {
      first = line;
      break;
    }
  }
  const auto colon = first.rfind(": ");
  if (colon == std::string::npos) return std::nullopt;
  std::string cause = trim(first.substr(colon + 2));
  // A path, or a name in quotes; an apostrophe alone ("couldn't") is part of the words.
  if (cause.empty() || cause.find_first_of("/\\\"") != std::string::npos ||
      std::count(cause.begin(), cause.end(), '\'') > 1) {
    return std::nullopt;
  }
  return cause;
}

}  // namespace vxp
