// What reaches adb from outside (serials, typed addresses, the headset's own address), the
// judgment of `adb connect` by its words, and the switch of a headset to Wi-Fi.
#include "headset/wifi.h"

#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "headset/device_address.h"

namespace vxp {
namespace {

using testing::BridgeTest;
using testing::FakeRunner;
using Calls = std::vector<std::vector<std::string>>;

TEST(ValidSerial, Table) {
  struct Case {
    std::string serial;
    bool valid;
  };
  // The two MAX_SERIAL_LENGTH rows pin the limit as inclusive: that many characters pass, one more
  // fails. Control characters, spaces, DEL and bytes above ASCII are refused. The NUL row needs
  // its explicit length 5, or the string would end at "nul" and hold nothing to refuse.
  const std::vector<Case> cases = {
      {"1WMHH0ABC", true},
      {"192.168.1.5:5555", true},
      {"adb-1WMHH-x._adb-tls-connect._tcp", true},
      {"emulator-5554", true},
      {"-s", true},  // an argument of its own: adb takes it as the serial
      {"a;rm -rf /", false},
      {"", false},
      {"two words", false},
      {"tab\there", false},
      {"line\nbreak", false},
      {std::string("nul\0x", 5), false},
      {"\x7f", false},
      {"caf\xc3\xa9", false},
      {std::string(MAX_SERIAL_LENGTH, 'x'), true},
      {std::string(MAX_SERIAL_LENGTH + 1, 'x'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_serial(c.serial), c.valid) << c.serial;
}

TEST(PrivateAddress, Table) {
  struct Case {
    std::string text;
    std::optional<std::string> address;
  };
  // A result is the normalised "address:port", with 5555 filled in when the text names no port.
  // The rows sit on the edges of the ranges: 172.16 and 172.31 pass while 172.15 and 172.32 do
  // not, and ports 1 and 65535 pass while 0 and 65536 do not. Loopback counts as private,
  // link-local 169.254 does not. Text is never trimmed or repaired: one space before or after the
  // address refuses it.
  const std::vector<Case> cases = {
      {"192.168.1.42:5555", "192.168.1.42:5555"},
      {"192.168.1.42", "192.168.1.42:5555"},
      {"10.0.0.7:40001", "10.0.0.7:40001"},
      {"172.16.0.1:1", "172.16.0.1:1"},
      {"172.31.255.255:65535", "172.31.255.255:65535"},
      {"127.0.0.1:5037", "127.0.0.1:5037"},
      {"127.8.9.10:5555", "127.8.9.10:5555"},
      // Outside the private ranges.
      {"172.15.0.1:5555", std::nullopt},
      {"172.32.0.1:5555", std::nullopt},
      {"8.8.8.8:5555", std::nullopt},
      {"192.169.1.1:5555", std::nullopt},
      {"0.0.0.0:5555", std::nullopt},
      {"169.254.1.1:5555", std::nullopt},
      {"255.255.255.255:5555", std::nullopt},
      // Not a dotted address.
      {"quest.local:5555", std::nullopt},
      {"localhost:5555", std::nullopt},
      {"[::1]:5555", std::nullopt},
      {"192.168.1:5555", std::nullopt},
      {"192.168.1.1.1:5555", std::nullopt},
      {"192.168.01.1:5555", std::nullopt},  // leading zeros read as octal elsewhere
      {"192.168.1.256:5555", std::nullopt},
      {"192.168.1.-1:5555", std::nullopt},
      {"+192.168.1.1", std::nullopt},
      {" 192.168.1.1", std::nullopt},
      {"192.168.1.1 ", std::nullopt},
      {"", std::nullopt},
      // Ports.
      {"192.168.1.1:0", std::nullopt},
      {"192.168.1.1:65536", std::nullopt},
      {"192.168.1.1:99999999999", std::nullopt},
      {"192.168.1.1:", std::nullopt},
      {"192.168.1.1:+5555", std::nullopt},
      {"192.168.1.1:05555", std::nullopt},
      {"192.168.1.1:5555:1", std::nullopt},
      {"192.168.1.1:55 55", std::nullopt},
      {"192.168.1.1:5555;reboot", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(private_address(c.text), c.address) << c.text;
  // The second argument replaces 5555 as the port for text that has none.
  EXPECT_EQ(private_address("192.168.1.2", 40000), "192.168.1.2:40000");
}

// A serial counts as a network one when it is an address with a numeric port or an adb mDNS
// service name. The refused rows show that a colon alone is not enough: ":5555" lacks a host and
// "host:port" lacks a number. "emulator-5554" ends in digits but has no colon.
TEST(IsNetworkSerial, Table) {
  EXPECT_TRUE(is_network_serial("192.168.1.5:5555"));
  EXPECT_TRUE(is_network_serial("127.0.0.1:40123"));
  EXPECT_TRUE(is_network_serial("adb-1WMHH0ABC-xyz._adb-tls-connect._tcp"));
  EXPECT_FALSE(is_network_serial("1WMHH0ABC"));
  EXPECT_FALSE(is_network_serial("emulator-5554"));
  EXPECT_FALSE(is_network_serial(":5555"));
  EXPECT_FALSE(is_network_serial("host:port"));
}

TEST(InetAddress, ReadsTheFirstIpv4OfTheInterface) {
  EXPECT_EQ(inet_address("3: wlan0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 state UP\n"
                         "    inet 192.168.1.42/24 brd 192.168.1.255 scope global wlan0\n"
                         "       valid_lft forever preferred_lft forever\n"),
            "192.168.1.42");
  EXPECT_EQ(inet_address("    inet 10.1.2.3 scope global wlan0\n"), "10.1.2.3");
  EXPECT_EQ(inet_address("Device \"wlan0\" does not exist.\n"), std::nullopt);
  EXPECT_EQ(inet_address("3: wlan0: <NO-CARRIER> state DOWN\n"), std::nullopt);
  // A word after "inet" that is no address does not end the search; the next "inet" is tried.
  EXPECT_EQ(inet_address("    inet garbage/24\n    inet 10.0.0.2/8\n"), "10.0.0.2");
  // The text ends right after the keyword, so there is no word to read, and the result is empty.
  EXPECT_EQ(inet_address("inet"), std::nullopt);
}

// Success is told by how the output begins. The last row has "connected to" on its second line,
// after a daemon message, and still counts as not connected, so a caller has to pass the connect
// output without such lines in front.
TEST(ConnectWords, Table) {
  struct Case {
    std::string words;
    bool connected;
  };
  const std::vector<Case> cases = {
      {"connected to 192.168.1.5:5555\n", true},
      {"already connected to 192.168.1.5:5555\n", true},
      {"failed to connect to '192.168.1.5:5555': Connection refused\n", false},
      {"failed to connect to 192.168.1.5:5555\n", false},
      {"failed to authenticate to 192.168.1.5:5555\n", false},
      {"cannot connect to 192.168.1.5:5555: No route to host (113)\n", false},
      {"unable to connect to 192.168.1.5:5555\n", false},
      {"bad port number 'x' in '192.168.1.5:x'\n", false},
      {"", false},
      {"* daemon started successfully\nconnected to 192.168.1.5:5555\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(connect_words_succeeded(c.words), c.connected) << c.words;
}

// A scripted adb for the connect and switch flows: answers by the command's first word
// after any "-s SERIAL"; `list` is what `adb devices` prints.
class Wifi : public BridgeTest {
 protected:
  // The bridge has to resolve adb to this file, because cmd() expects its full path as the first
  // element of each recorded call.
  void SetUp() override {
    BridgeTest::SetUp();
    put_tool(path_dir() / "adb");
  }
  // Builds the whole expected argument list: cmd({"connect", addr}) is the adb path, "connect" and
  // the address, ready to compare with an entry of runner.calls().
  std::vector<std::string> cmd(std::vector<std::string> args) const {
    args.insert(args.begin(), (path_dir() / "adb").string());
    return args;
  }
};

// Two sources decide together. The words must report success, and the device list must not show
// the address as offline. An unauthorized device still counts as connected, since it answers and
// only waits for its key to be accepted. Every failure ends with a disconnect, so that no dead
// entry stays in adb's list.
TEST_F(Wifi, ConnectIsJudgedByItsWordsAndTheDeviceList) {
  struct Case {
    const char* why;
    std::vector<std::string> connect_words;  // one per attempt; "TIMEOUT" for a time-out
    std::string list;
    bool connected;
    // The expected message, without the line ending adb printed.
    std::string words;
    bool disconnected;  // the dead entry was dropped again
  };
  const std::string addr = "192.168.1.5:5555";
  const std::vector<Case> cases = {
      {"connected",
       {"connected to " + addr + "\n"},
       "L\n" + addr + "\tdevice\n",
       true,
       "connected to " + addr,
       false},
      {"connected, key not yet accepted",
       {"connected to " + addr},
       "L\n" + addr + "\tunauthorized\n",
       true,
       "connected to " + addr,
       false},
      {"refused",
       {"failed to connect to '" + addr + "': Connection refused\n"},
       "L\n",
       false,
       "failed to connect to '" + addr + "': Connection refused",
       true},
      {"already connected to a device that never answered",
       {"already connected to " + addr},
       "L\n" + addr + "\toffline\n",
       false,
       "already connected to " + addr + " (but the headset does not answer)",
       true},
      {"no words at all", {""}, "L\n", false, "adb connect failed", true},
      {"no answer within the limit", {"TIMEOUT"}, "L\n", false, "adb connect timed out", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    size_t attempt = 0;
    // These calls carry no "-s SERIAL", so argv[0] is the adb path and argv[1] the command.
    FakeRunner runner([&](const std::vector<std::string>& argv) -> ProcessResult {
      if (argv[1] == "devices") return {0, c.list, ""};
      if (argv[1] == "connect") {
        // at() throws when the code tries more often than the row has answers. With one answer per
        // row, an unasked-for retry cannot go unnoticed.
        const std::string w = c.connect_words.at(attempt++);
        if (w == "TIMEOUT") throw ProcessTimeout("slow");
        return {0, w, ""};
      }
      // Whatever is neither "devices" nor "connect" gets this reply, which here is the disconnect
      // after a failure.
      return {0, "disconnected " + addr + "\n", ""};
    });
    const auto out = connect_address(HeadsetBridge(runner, base()), addr);
    EXPECT_EQ(out.connected, c.connected);
    EXPECT_EQ(out.words, c.words);
    EXPECT_EQ(out.serial, c.connected ? addr : "");
    // Compares two booleans: the last call is the disconnect exactly in the rows that expect one,
    // so a needless disconnect after a success fails too.
    EXPECT_EQ(runner.calls().back() == cmd({"disconnect", addr}), c.disconnected);
    EXPECT_EQ(runner.calls().front(), cmd({"connect", addr})) << "the address is one argument";
  }
}

// With two refusals scripted, the call without the flag meets the first and gives up. After the
// reset, the call with the flag is refused twice and succeeds on its third attempt.
TEST_F(Wifi, RefusedConnectionsAreRetriedOnlyWhenAsked) {
  const std::string addr = "10.0.0.9:5555";
  int refusals = 2;
  FakeRunner runner([&](const std::vector<std::string>& argv) -> ProcessResult {
    if (argv[1] == "devices") return {0, "L\n" + addr + "\tdevice\n", ""};
    // The order of the two conditions matters: the counter drops on "connect" alone, so device
    // lists and disconnects use up no refusal.
    if (argv[1] == "connect" && refusals-- > 0) {
      return {0, "failed to connect to '" + addr + "': Connection refused\n", ""};
    }
    return {0, "connected to " + addr + "\n", ""};
  });
  EXPECT_FALSE(connect_address(HeadsetBridge(runner, base()), addr).connected);
  refusals = 2;
  EXPECT_TRUE(connect_address(HeadsetBridge(runner, base()), addr, true).connected);
}

TEST_F(Wifi, SwitchReadsTheAddressRestartsOnTcpAndConnects) {
  const std::string usb = "1WMHH0ABC";
  std::string ip_output = "    inet 192.168.1.42/24 brd 192.168.1.255 scope global wlan0\n";
  ProcessResult tcpip{0, "restarting in TCP mode port: 5555\n", ""};
  // Captures by reference, so assigning ip_output or tcpip later changes what the fake answers
  // from then on.
  FakeRunner runner([&](const std::vector<std::string>& argv) -> ProcessResult {
    if (argv[1] == "devices") return {0, "L\n" + usb + "\tdevice\n192.168.1.42:5555\tdevice\n", ""};
    if (argv[1] == "connect") return {0, "connected to 192.168.1.42:5555\n", ""};
    // Commands for one device start with "-s SERIAL", which moves the command word from argv[1] to
    // argv[3]. "devices" and "connect" are matched first because they come without it.
    if (argv[3] == "shell") return {0, ip_output, ""};
    if (argv[3] == "tcpip") return tcpip;
    return {1, "", "unexpected"};
  });
  auto device = HeadsetBridge(runner, base()).for_device(usb);
  // The checks below count on exactly one adb call before the switch, so the switch's own calls
  // begin at index 1.
  ASSERT_EQ(device.device_state(), DeviceState::ok);
  auto done = switch_to_wifi(device, 5555);
  EXPECT_EQ(done.failure, WifiSwitch::Failure::none);
  EXPECT_EQ(done.serial, "192.168.1.42:5555");
  auto calls = runner.calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[1], cmd({"-s", usb, "shell", "ip -f inet addr show wlan0"}));
  EXPECT_EQ(calls[2], cmd({"-s", usb, "tcpip", "5555"}));
  EXPECT_EQ(calls[3], cmd({"connect", "192.168.1.42:5555"}));

  struct Failure {
    const char* why;
    std::string ip;
    ProcessResult tcpip;
    WifiSwitch::Failure failure;
  };
  // The rows copy ip_output and tcpip before the loop overwrites them. The last row therefore
  // keeps the good address and fails at the tcpip step alone. A public address is treated like
  // having none.
  const std::vector<Failure> failures = {
      {"not on Wi-Fi", "Device \"wlan0\" does not exist.\n", tcpip,
       WifiSwitch::Failure::no_address},
      {"a public address", "    inet 8.8.4.4/24 scope global wlan0\n", tcpip,
       WifiSwitch::Failure::no_address},
      {"tcpip refused", ip_output, {1, "", "error: closed\n"}, WifiSwitch::Failure::tcpip_failed},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.why);
    ip_output = f.ip;
    tcpip = f.tcpip;
    // The runner keeps the calls of the earlier switches, including a successful connect, so only
    // those from here on are looked at.
    const size_t before = runner.calls().size();
    EXPECT_EQ(switch_to_wifi(device, 5555).failure, f.failure);
    for (size_t i = before; i < runner.calls().size(); ++i) {
      EXPECT_NE(runner.calls()[i][1], "connect") << "no connect after a failed step";
    }
  }
  // The successful switch leaves no message.
  EXPECT_EQ(done.words, "");
}

}  // namespace
}  // namespace vxp
