// Wireless debugging: `adb connect` to an address, and the switch of a headset on USB to
// adb over Wi-Fi. adb exits 0 for connect whatever happens, so its words are judged.
// The functions block their caller; they share nothing and may run from several threads.
#pragma once

#include <string>

#include "headset/adb.h"

namespace vxp {

// True when adb's words for `connect` say that the link is up: "connected to ..." or
// "already connected to ...". Anything else ("failed to connect to ...", "failed to
// authenticate to ...", "cannot connect to ...") is a failure.
bool connect_words_succeeded(const std::string& connect_output);

struct ConnectOutcome {
  bool connected = false;
  std::string serial;                     // the device's serial once connected: the address
  DeviceState state = DeviceState::none;  // its state then: ok or unauthorized
  std::string words;                      // what adb said, trimmed (or why nothing was said)
};

// `adb connect address` (an address from private_address()), then the device list: adb says
// "already connected" of a device that never answered, so only a listed device counts. A
// failed or timed-out connect is followed by `adb disconnect address`, so that no dead entry
// stays listed. With `retry_refused` a refused connection is tried again for a few seconds
// (a headset that was just told to listen needs a moment). Start failures pass on.
ConnectOutcome connect_address(const HeadsetBridge& bridge, const std::string& address,
                               bool retry_refused = false);

struct WifiSwitch {
  enum class Failure { none, no_address, tcpip_failed, connect_failed } failure = Failure::none;
  std::string serial;  // the device's wireless serial on success
  std::string words;   // adb's words for a failure
};

// For the device of `device` (whose state is ok): reads its Wi-Fi address from the
// headset, tells its adb daemon to listen on TCP `port` (`adb -s <serial> tcpip <port>`) and
// connects to <address>:<port>. Time-outs and start failures of the first two commands pass on.
WifiSwitch switch_to_wifi(const HeadsetBridge& device, int port);

}  // namespace vxp
