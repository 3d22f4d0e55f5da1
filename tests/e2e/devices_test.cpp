// Several devices through the real adb client: status and installs reach the device asked
// for, or the ready Quest when none is named; adb connect judged by its words; a headset
// switched to adb over Wi-Fi. Every address used is on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "map_zip.h"
#include "session.h"

namespace vxp::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Sets just the model and the profile; the other options keep their defaults. The tests here use
// "ready" and "unauthorized".
HeadsetOptions headset(const char* model, const char* profile = "ready") {
  HeadsetOptions o;
  o.model = model;
  o.profile = profile;
  return o;
}

// A loopback TCP socket that is listening (and never accepts) or, once closed, a port that
// refuses.
class LoopbackPort {
 public:
  // The zeroed address leaves the port at 0, so bind picks a free one and getsockname reads back
  // which. Tests running side by side therefore need no agreed port number.
  LoopbackPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The order matters: the port is known only after bind, and `len` goes into getsockname as the
    // buffer size. A failure at any step ends the chain and throws, so a constructed object has a
    // real port.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len)) {
      throw std::runtime_error("no loopback port");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~LoopbackPort() { close(); }
  // May be called early and again by the destructor: `fd_` becomes -1, so a descriptor number
  // reused in the meantime is not closed by mistake. `port_` is kept, so `address()` still works
  // afterwards.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Looks at the fake headset's folder on the host's disk, not through adb, so the check does not
// depend on the service it tests.
bool has_map(const FakeHeadset& h, const std::string& name) {
  return fs::exists(h.host(CUSTOM_LEVELS + "/" + name + "/Info.dat"));
}

// Info.dat lies at the archive's root, so the installed folder takes its name from the upload: "To
// Quest.zip" becomes "To Quest".
std::string small_zip() {
  return make_zip({{"Info.dat", R"({"_songName":"x"})"}, {"song.egg", noise(2000, 3)}});
}

// A phone, a Quest and a Quest that never accepts the key, attached in that order.
class ThreeDevices : public ::testing::Test {
 protected:
  ThreeDevices()
      : s(headset("Pixel 7")),
        quest(s.dir() / "quest", headset("Quest 3")),
        locked(s.dir() / "locked", headset("Quest Pro", "unauthorized")) {
    quest.attach(s.adb);
    locked.attach(s.adb);
    // With the folder present, an install sent to the phone by mistake would succeed there and be
    // seen, rather than fail for want of a mods folder.
    s.make_headset_dir(CUSTOM_LEVELS);  // the phone holds the folder too
    fs::create_directories(quest.host(CUSTOM_LEVELS));
  }
  FakeHeadset& phone() { return *s.headset; }
  std::string serial_query(const FakeHeadset& h) const { return "serial=" + h.serial(); }

  // Declared first because the other two are built in folders under `s.dir()` and attached to
  // `s.adb`. Members are destroyed in reverse, so both headsets go before the session they depend
  // on.
  Session s;
  FakeHeadset quest;
  FakeHeadset locked;
};

TEST_F(ThreeDevices, StatusListsEveryDeviceAndSpeaksToTheChosenOne) {
  const Reply r = s.service.status();
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["state"], "ok");
  EXPECT_EQ(r.body["model"], "Quest 3") << "the ready Quest, though the phone is listed too";
  EXPECT_EQ(r.body["serial"], quest.serial());
  std::map<std::string, json> listed;
  // Keyed by serial, so the checks do not rest on the order of the list. The size is asserted
  // before the lookups below, since `[]` on a missing serial would add an empty entry.
  for (const auto& d : r.body["devices"]) listed[d["serial"]] = d;
  ASSERT_EQ(listed.size(), 3u) << r.body.dump();
  EXPECT_EQ(
      listed[phone().serial()],
      (json{{"serial", phone().serial()}, {"state", "ok"}, {"model", "Pixel 7"}, {"wifi", true}}));
  EXPECT_EQ(listed[quest.serial()]["model"], "Quest 3");
  // The whole entry is compared, which also proves that a locked device is listed without a model.
  EXPECT_EQ(listed[locked.serial()],
            (json{{"serial", locked.serial()}, {"state", "unauthorized"}, {"wifi", true}}));

  struct Case {
    const FakeHeadset* device;
    json state_and_model;
  } cases[] = {
      {&phone(), {{"state", "ok"}, {"model", "Pixel 7"}}},
      {&quest, {{"state", "ok"}, {"model", "Quest 3"}}},
      {&locked, {{"state", "unauthorized"}}},
  };
  // Only the phone loses its folder, so its expected state turns from "ok" to "no_mods" while the
  // Quest's stays "ok". This shows that the state comes from the device asked for.
  fs::remove_all(phone().host(CUSTOM_LEVELS));
  cases[0].state_and_model["state"] = "no_mods";
  for (const auto& c : cases) {
    const Reply one = s.service.status(serial_query(*c.device));
    SCOPED_TRACE(c.device->serial());
    EXPECT_EQ(one.status, 200);
    EXPECT_EQ(one.body["serial"], c.device->serial());
    // The serial was checked above and the device list is not the point here. What remains must
    // match exactly, so a stray model or error for the locked headset would fail.
    json got = one.body;
    got.erase("serial");
    got.erase("devices");
    EXPECT_EQ(got, c.state_and_model);
  }
  // Nothing of the phone's was asked when the status named the Quest.
  EXPECT_EQ(locked.log(), "") << "a service was opened on the locked headset";
}

TEST_F(ThreeDevices, InstallsGoToTheChosenDeviceOnly) {
  // No serial is given and two devices are ready; the Quest must win although the phone was
  // attached first.
  Reply r = s.service.push("To Quest.zip", small_zip());
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_TRUE(has_map(quest, "To Quest"));
  EXPECT_FALSE(has_map(phone(), "To Quest"));

  r = s.service.push("To Phone.zip", small_zip(), serial_query(phone()));
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_TRUE(has_map(phone(), "To Phone"));
  EXPECT_FALSE(has_map(quest, "To Phone"));

  r = s.service.push("Locked.zip", small_zip(), serial_query(locked));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, (json{{"error_code", "unauthorized"}}));
}

TEST_F(ThreeDevices, AChosenDeviceThatVanishedIsNone) {
  // Built before the unplugging, like a page that still holds the serial of a device chosen
  // earlier.
  const std::string gone = serial_query(quest);
  quest.unplug(s.adb);
  const Reply st = s.service.status(gone);
  EXPECT_EQ(st.status, 200);
  // A vanished device is a normal answer for status, 200 with state "none"; the install below
  // turns the same state into a 400.
  EXPECT_EQ(st.body["state"], "none");
  EXPECT_FALSE(st.body.contains("model"));
  EXPECT_EQ(st.body["devices"].size(), 2u);

  const Reply r = s.service.push("Nowhere.zip", small_zip(), gone);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, (json{{"error_code", "none"}}));
  // The phone is ready and has the folder, so a silent fallback to it would show up here.
  EXPECT_FALSE(has_map(phone(), "Nowhere"));
  // Without a choice the phone, the one ready device left, is used.
  EXPECT_EQ(s.service.status().body["serial"], phone().serial());
}

TEST(Devices, SerialsThatNoDeviceCanHaveAreRefusedBeforeAnyCommand) {
  Session s;
  // Percent-encoded, these are a space, a newline and an accented letter in UTF-8.
  for (const char* q : {"serial=a%20b", "serial=a%0Ab", "serial=caf%C3%A9"}) {
    EXPECT_EQ(s.service.status(q).body, (json{{"error_code", "bad_serial"}})) << q;
  }
  EXPECT_EQ(s.headset->log(), "");
}

TEST(Connect, JudgedByAdbsWords) {
  // A short limit: a peer that never speaks is given up on before adb's own ten seconds.
  Session s(std::nullopt, [](ServiceOptions& o) { o.adb_timeout = std::chrono::seconds(3); });

  // Opening and closing the socket yields a port that was just free, so the connection is refused
  // at once.
  LoopbackPort closed;
  closed.close();
  Reply r = s.service.post("/api/quest/connect?address=" + closed.address());
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body["error_code"], "connect_failed");
  EXPECT_NE(r.body["error"].get<std::string>().find("refused"), std::string::npos) << r.body;

  // The kernel completes the TCP handshake for a listening socket even without accept, so adb gets
  // a connection and then waits for an answer that does not come.
  LoopbackPort silent;
  const auto start = std::chrono::steady_clock::now();
  r = s.service.post("/api/quest/connect?address=" + silent.address());
  // Eight seconds lies between the 3 s limit set above and adb's own ten, so passing means the
  // service's limit ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, (json{{"error_code", "connect_failed"}, {"error", "adb connect timed out"}}));
  EXPECT_EQ(s.adb.state_of(silent.address()), "") << "no dead entry is left listed";

  // Deliberately not attached: the connect request below has to do that, with the serial serving
  // as the address.
  FakeHeadset quest(s.dir() / "quest", headset("Quest 3"));
  r = s.service.post("/api/quest/connect?address=" + quest.serial());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, (json{{"ok", true}, {"serial", quest.serial()}, {"state", "ok"}}));
  EXPECT_EQ(s.adb.state_of(quest.serial()), "device");
  // Once more: adb says "already connected to", which is no failure.
  EXPECT_EQ(s.service.post("/api/quest/connect?address=" + quest.serial()).status, 200);
}

// Two headsets with a folder of the same name and state: each device's listing and cover are
// its own, whichever was asked first.
TEST(TwoQuests, CoversAndListingsAreKeptPerDevice) {
  Session s(HeadsetOptions{});
  FakeHeadset other(s.dir() / "other", headset("Quest 3"));
  other.attach(s.adb);
  const std::string levels = SONGCORE + "/CustomLevels/Same";
  for (const FakeHeadset* h : {&*s.headset, &other}) {
    fs::create_directories(h->host(levels));
    std::ofstream(h->host(levels + "/Info.dat"))
        << R"({"_songName":"S","_coverImageFilename":"c.png"})";
    // The content names its device, so a cover served from the wrong headset is recognised.
    std::ofstream(h->host(levels + "/c.png")) << "cover of " << h->serial();
    // The same size and time on both.
    fs::last_write_time(h->host(levels + "/c.png"),
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    fs::last_write_time(h->host(levels + "/Info.dat"),
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    // Set last, because creating the files above changes the folder's own modification time.
    fs::last_write_time(h->host(levels), fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  // The first headset is asked again after the other, which would expose an entry kept by folder
  // name alone and overwritten in between.
  for (const FakeHeadset* h : {&*s.headset, &other, &*s.headset}) {
    SCOPED_TRACE(h->serial());
    const std::string q = "?serial=" + url_encode(h->serial());
    ASSERT_EQ(s.service.request("GET", "/api/maps" + q).status, 200);
    const Reply c = s.service.request("GET", "/api/maps/Same/cover" + q);
    EXPECT_EQ(c.raw, "cover of " + h->serial());
  }
}

TEST(Connect, RefusesAddressesOffThePrivateNetworkAndForeignPagesBeforeRunningAdb) {
  Session s(std::nullopt);
  // The bad addresses are a public one, a host name, a port above 65535 and none at all. The
  // foreign-page cases use an acceptable loopback address or need none, so only the header can
  // explain the 403.
  struct Case {
    std::string path;
    httplib::Headers headers;
    int status;
    const char* code;
  } cases[] = {
      {"/api/quest/connect?address=8.8.8.8:5555", {}, 400, "bad_address"},
      {"/api/quest/connect?address=quest.example:5555", {}, 400, "bad_address"},
      {"/api/quest/connect?address=127.0.0.1:70000", {}, 400, "bad_address"},
      {"/api/quest/connect", {}, 400, "bad_address"},
      {"/api/quest/connect?address=127.0.0.1:5555",
       {{"Origin", "http://evil.example"}},
       403,
       "forbidden"},
      {"/api/quest/wifi", {{"Origin", "http://evil.example"}}, 403, "forbidden"},
      {"/api/quest/wifi", {{"Sec-Fetch-Site", "cross-site"}}, 403, "forbidden"},
  };
  for (const auto& c : cases) {
    const Reply r = s.service.post(c.path, c.headers);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, (json{{"error_code", c.code}})) << c.path;
  }
  // The bare heading with no entries shows that none of the requests left a device behind in adb.
  EXPECT_EQ(s.adb.adb({"devices"}).std_out, "List of devices attached\n\n");
}

TEST(Wifi, AHeadsetOnUsbIsSwitchedToAdbOverWifi) {
  // Finds a free port and releases it again, so that the fake headset can listen there when it is
  // switched.
  LoopbackPort free_port;
  free_port.close();
  const int wifi_port = free_port.port();
  Session s(HeadsetOptions{}, [&](ServiceOptions& o) { o.wifi_port = wifi_port; });
  s.make_headset_dir(CUSTOM_LEVELS);
  const std::string usb = s.headset->serial();
  const std::string wireless = "127.0.0.1:" + std::to_string(wifi_port);

  const Reply r = s.service.post("/api/quest/wifi?serial=" + usb);
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(r.body, (json{{"ok", true}, {"serial", wireless}}));
  EXPECT_NE(s.headset->log().find("open tcpip:" + std::to_string(wifi_port)), std::string::npos);
  // The one request did both steps: it put the headset into TCP mode and connected adb to the new
  // address.
  EXPECT_EQ(s.adb.state_of(wireless), "device");

  const Reply st = s.service.status("serial=" + wireless);
  EXPECT_EQ(st.body["state"], "ok");
  EXPECT_EQ(st.body["model"], "Quest 3");
  const Reply in = s.service.push("Over Air.zip", small_zip(), "serial=" + wireless);
  EXPECT_EQ(in.status, 200) << in.body.dump();
  // The install was addressed to the wireless serial, yet the map is in the same headset's
  // storage: both serials lead to one device.
  EXPECT_TRUE(has_map(*s.headset, "Over Air"));
}

TEST(Wifi, OnlyAReadyDeviceIsSwitched) {
  HeadsetOptions locked;
  locked.profile = "unauthorized";
  Session s(locked);
  // No serial is named, so the only device listed is considered, and its state comes back as the
  // error code.
  const Reply r = s.service.post("/api/quest/wifi");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, (json{{"error_code", "unauthorized"}}));
}

}  // namespace
}  // namespace vxp::e2e
