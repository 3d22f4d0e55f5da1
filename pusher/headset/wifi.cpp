/*
 * Moves a headset from USB to adb over Wi-Fi, or connects to an address already known.
 * switch_to_wifi() asks the headset for its address, tells it to listen and hands over to
 * connect_address(), which judges adb's words first and the device's state second. Failures the
 * code foresees come back in the outcome with words to show, while other exceptions of the bridge
 * pass through.
 */
#include "headset/wifi.h"

#include <chrono>
#include <thread>

#include "base/text.h"
#include "headset/device_address.h"

namespace vxp {

namespace {

using namespace std::chrono_literals;

bool starts_with(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

// How long a refused connection is tried again after the headset was told to listen.
constexpr auto REFUSED_RETRY_FOR = 5s;
constexpr auto REFUSED_RETRY_EVERY = 250ms;

}  // namespace

bool connect_words_succeeded(const std::string& connect_output) {
  const std::string words = trim(connect_output);
  return starts_with(words, "connected to ") || starts_with(words, "already connected to ");
}

ConnectOutcome connect_address(const HeadsetBridge& bridge, const std::string& address,
                               bool retry_refused) {
  ConnectOutcome out;
  // The time the attempts themselves take counts too. The limit is tested after an attempt, so a
  // refusal at 4.9 s still leads to one more try.
  const auto give_up = std::chrono::steady_clock::now() + REFUSED_RETRY_FOR;
  auto forget = [&] {
    // A failed disconnect is swallowed so that the caller still gets the outcome of the connect.
    try {
      bridge.run_tool({"disconnect", address});
    } catch (const std::exception&) {
      // Nothing more to undo.
    }
  };
  while (true) {
    try {
      out.words = trim(bridge.run_tool({"connect", address}).std_out);
    } catch (const AdbTimeout&) {
      forget();
      out.words = "adb connect timed out";
      return out;
    }
    if (connect_words_succeeded(out.words)) break;
    // Only a refusal is worth repeating, as the daemon may not be listening yet; other failures
    // end the loop at once.
    const bool refused = out.words.find("refused") != std::string::npos;
    if (!retry_refused || !refused || std::chrono::steady_clock::now() > give_up) {
      forget();
      if (out.words.empty()) out.words = "adb connect failed";
      return out;
    }
    std::this_thread::sleep_for(REFUSED_RETRY_EVERY);
  }
  out.state = bridge.for_device(address).device_state();
  // An unauthorized device counts as connected: the link is up and only the user's consent in the
  // headset is lacking.
  if (out.state == DeviceState::ok || out.state == DeviceState::unauthorized) {
    out.connected = true;
    out.serial = address;
    return out;
  }
  forget();
  out.words += " (but the headset does not answer)";
  return out;
}

WifiSwitch switch_to_wifi(const HeadsetBridge& device, int port) {
  WifiSwitch out;
  // The address is read first, over the link that still works, because `tcpip` restarts the
  // headset's adb daemon.
  const auto ip = device.run({"shell", "ip -f inet addr show wlan0"});
  const auto found = inet_address(ip.std_out);
  const auto address = found ? private_address(*found, port) : std::nullopt;
  if (!address) {
    out.failure = WifiSwitch::Failure::no_address;
    out.words = trim(ip.std_err.empty() ? ip.std_out : ip.std_err);
    return out;
  }
  const auto tcpip = device.run({"tcpip", std::to_string(port)});
  if (tcpip.returncode != 0) {
    out.failure = WifiSwitch::Failure::tcpip_failed;
    out.words = trim(tcpip.std_err + "\n" + tcpip.std_out);
    if (out.words.empty()) out.words = "adb tcpip failed";
    return out;
  }
  auto connected = connect_address(device, *address, /*retry_refused=*/true);
  if (!connected.connected) {
    out.failure = WifiSwitch::Failure::connect_failed;
    out.words = connected.words;
    return out;
  }
  out.serial = connected.serial;
  return out;
}

}  // namespace vxp
