// The settings store on real files: changes kept and seen by a second store on the same file,
// unreadable files kept aside, bad values and bad changes refused.
#include "library/settings_store.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace vxp {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::names_in;
using testing::read_all;
using testing::TempDir;
using testing::write_file;

// googletest builds a new fixture for each test, so each one starts in its own empty folder and no
// settings carry over from one test to the next.
class Settings : public ::testing::Test {
 protected:
  // Nothing here creates the config folder: a test that writes through the store first relies on
  // the store to make it.
  fs::path file() const { return dir_.path() / "config" / "settings.json"; }
  TempDir dir_;
};

// The two stores stand for two services sharing one file. Neither is told of the other's change,
// so each get() and change() has to start from what the file holds now and not from what the store
// saw earlier.
TEST_F(Settings, DefaultsUntilChangedThenKeptForAnotherStoreOnTheSameFile) {
  SettingsStore a(file()), b(file());
  EXPECT_EQ(a.get(), json::parse(R"({"help_dismissed":false,"device":null,"device_names":{},
                                     "wifi_addresses":{},"library_sort":null})"));
  EXPECT_FALSE(fs::exists(file())) << "a read writes nothing";

  // A change is a patch: only the keys it names are touched. The JSON library reads a braced list
  // of pairs that each begin with a string as an object.
  a.change({{"help_dismissed", true}, {"device", "1WMHH0ABC"}});
  // b was made before the change: it reads the file afresh (another service on another port).
  EXPECT_EQ(b.get()["help_dismissed"], true);
  EXPECT_EQ(b.get()["device"], "1WMHH0ABC");
  // If b wrote back the defaults it could have read at its start, a's device would be lost here;
  // the check on seen["device"] below guards against that.
  b.change({{"library_sort", {{"by", "bpm"}, {"descending", true}}}});
  const json seen = a.get();
  EXPECT_EQ(seen["library_sort"], json::parse(R"({"by":"bpm","descending":true})"));
  EXPECT_EQ(seen["device"], "1WMHH0ABC") << "b's change kept a's";
  // The version stands in the file only; the whole-object comparison at the top shows that get()
  // leaves it out.
  EXPECT_EQ(json::parse(read_all(file()))["version"], SETTINGS_VERSION);
}

// Null works on two levels: inside device_names it removes that one headset's entry, and as the
// value of a whole key it puts the default back, which is null for device and an empty object for
// device_names.
TEST_F(Settings, EntriesPerHeadsetAreSetAndRemovedOneByOneAndNullResetsAKey) {
  SettingsStore s(file());
  s.change({{"device_names", {{"AAA1", "Kid"}}}});
  s.change({{"device_names", {{"BBB2", "Living room"}}}, {"device", "AAA1"}});
  EXPECT_EQ(s.get()["device_names"], json::parse(R"({"AAA1":"Kid","BBB2":"Living room"})"));
  // AAA1 goes and BBB2 stays, because the inner object is merged entry by entry and does not
  // replace the stored one.
  s.change({{"device_names", {{"AAA1", nullptr}}}, {"device", nullptr}});
  const json now = s.get();
  EXPECT_EQ(now["device_names"], json::parse(R"({"BBB2":"Living room"})"));
  EXPECT_EQ(now["device"], nullptr);
  s.change({{"device_names", nullptr}});
  EXPECT_EQ(s.get()["device_names"], json::object());
}

TEST_F(Settings, InMemoryWithoutAFile) {
  SettingsStore s;
  s.change({{"help_dismissed", true}});
  EXPECT_EQ(s.get()["help_dismissed"], true);
  EXPECT_TRUE(names_in(dir_.path()).empty());
}

TEST_F(Settings, AnUnreadableFileReadsAsDefaultsAndIsKeptAsideWhenANewOneIsWritten) {
  // Where a row can be read as JSON with help_dismissed, it says true, so the false expected below
  // can only be the default. The large row is valid JSON whose padding alone is MAX_SETTINGS_FILE
  // bytes, which puts the whole over the limit. The last row gives its length of 4 because its
  // first byte is zero and would otherwise end the string at once.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "{\"version\":1,"},
      {"not an object", "[1,2]"},
      {"no version", R"({"help_dismissed":true})"},
      {"a version in words", R"({"version":"1","help_dismissed":true})"},
      {"version zero", R"({"version":0,"help_dismissed":true})"},
      {"too large", R"({"version":1,"help_dismissed":true,"pad":")" +
                        std::string(MAX_SETTINGS_FILE, 'x') + "\"}"},
      {"bytes of no text", std::string("\x00\xff\xfe{", 4)},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    // Clears the file kept aside in the round before; otherwise the count of two names below would
    // fail from the second row on.
    fs::remove_all(file().parent_path());
    write_file(file(), bytes);
    SettingsStore s(file());
    EXPECT_EQ(s.get()["help_dismissed"], false);
    EXPECT_EQ(read_all(file()), bytes) << "a read leaves the file as it is";

    // Only a write moves the old file aside; the get() before it has left the bytes in place.
    s.change({{"device", "AAA1"}});
    EXPECT_EQ(s.get()["device"], "AAA1");
    const auto names = names_in(file().parent_path());
    ASSERT_EQ(names.size(), 2u);
    // The prefix "settings.unreadable-" is 20 characters long, so substr(20, 15) takes the 15 that
    // vary from run to run. Putting them back into the expected name checks the prefix, the length
    // and the ending without knowing them.
    EXPECT_EQ(names[1], "settings.unreadable-" + names[1].substr(20, 15) + ".json");
    EXPECT_EQ(read_all(file().parent_path() / names[1]), bytes) << "the old file, whole";
  }
}

// Three of the four values are bad in their own way: text for a boolean, a serial with a space, an
// unknown sort field. Each falls back to its default, while the good device_names beside them
// survives, so the file is not treated as unreadable.
TEST_F(Settings, ABadValueInTheFileCostsThatKeyOnly) {
  write_file(file(), R"({"version":1,"help_dismissed":"yes","device":"two words",
                        "device_names":{"AAA1":"Kid"},"library_sort":{"by":"colour"}})");
  const json got = SettingsStore(file()).get();
  EXPECT_EQ(got["help_dismissed"], false);
  EXPECT_EQ(got["device"], nullptr);
  EXPECT_EQ(got["library_sort"], nullptr);
  EXPECT_EQ(got["device_names"], json::parse(R"({"AAA1":"Kid"})"));
}

// Version 3 must be written back as 3, and theme must survive a change to another key, though
// get() never shows it. A store that wrote out only what get() returns would drop both.
TEST_F(Settings, AFileOfALaterVersionKeepsWhatItHasBeyondTheKnownKeys) {
  write_file(file(), R"({"version":3,"help_dismissed":true,"theme":{"dark":false}})");
  SettingsStore s(file());
  EXPECT_EQ(s.get()["help_dismissed"], true);
  EXPECT_FALSE(s.get().contains("theme")) << "the page sees the known keys only";
  s.change({{"device", "AAA1"}});
  const json kept = json::parse(read_all(file()));
  EXPECT_EQ(kept["version"], 3);
  EXPECT_EQ(kept["theme"], json::parse(R"({"dark":false})"));
  EXPECT_EQ(kept["device"], "AAA1");
}

TEST_F(Settings, BadChangesAreRefusedAndChangeNothing) {
  json many = json::object();
  // The loop runs to the limit inclusive and so makes one entry too many: with a limit of 64 it
  // adds S0 to S64, which is 65.
  for (size_t i = 0; i <= MAX_SETTINGS_HEADSETS; ++i) many["S" + std::to_string(i)] = "n";
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "\xc3\xa9";  // é: two bytes, one character
  const std::vector<std::pair<json, const char*>> cases = {
      {json::array({1}), "JSON object"},
      {"help", "JSON object"},
      {{{"version", 2}}, "\"version\" is no setting"},
      {{{"colour", "red"}}, "\"colour\" is no setting"},
      {{{"help_dismissed", "yes"}}, "help_dismissed: must be true or false"},
      {{{"device", "two words"}}, "no headset serial"},
      {{{"device", 5}}, "must be a headset serial"},
      {{{"device_names", "Kid"}}, "object of headset serials"},
      {{{"device_names", {{"AAA1", ""}}}}, "may not be empty"},
      {{{"device_names", {{"AAA1", " Kid"}}}}, "begin or end with a space"},
      {{{"device_names", {{"AAA1", forty + "e"}}}}, "at most 40 characters"},
      {{{"device_names", {{"AAA1", "Kid\x01"}}}}, "control characters"},
      {{{"device_names", {{"AAA1", "Kid\xc2\x85"}}}}, "control characters"},
      {{{"device_names", {{"AAA1", 7}}}}, "must be text"},
      {{{"device_names", {{"two words", "Kid"}}}}, "no headset serial"},
      {{{"device_names", many}}, "at most 64 headsets"},
      {{{"wifi_addresses", {{"AAA1", "8.8.8.8:5555"}}}}, "on your own network"},
      {{{"wifi_addresses", {{"AAA1", "127.0.0.1"}}}}, "a.b.c.d:port"},
      {{{"wifi_addresses", {{"AAA1", true}}}}, "a.b.c.d:port"},
      {{{"library_sort", {{"by", "colour"}}}}, "library_sort: must be"},
      {{{"library_sort", "title"}}, "library_sort: must be"},
      {{{"library_sort", {{"by", "title"}, {"descending", "no"}}}}, "library_sort: must be"},
      {{{"library_sort", {{"by", "title"}, {"then", "artist"}}}}, "library_sort: must be"},
      // One bad key refuses the good one beside it.
      {{{"help_dismissed", true}, {"device", ""}}, "no headset serial"},
  };
  SettingsStore s(file());
  // Also puts a file on disk, so that before holds real bytes to compare with after every refused
  // change.
  s.change({{"device_names", {{"AAA1", forty}}}});  // forty characters are fine
  const std::string before = read_all(file());
  for (const auto& [patch, words] : cases) {
    SCOPED_TRACE(patch.dump());
    try {
      s.change(patch);
      ADD_FAILURE() << "taken";
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_all(file()), before);
  }
}

// An address belongs to one entry at a time. Giving it to BBB2 takes it from AAA1, and an address
// that comes without a serial and is not yet known is stored under itself as the key.
TEST_F(Settings, RememberedWifiAddressesFollowTheHeadsetThatHasThem) {
  SettingsStore s(file());
  s.remember_wifi("AAA1", "127.0.0.1:5555");
  // Reached by address alone: the headset's own serial already has it.
  s.remember_wifi(std::nullopt, "127.0.0.1:5555");
  EXPECT_EQ(s.get()["wifi_addresses"], json::parse(R"({"AAA1":"127.0.0.1:5555"})"));
  // The address now names another headset.
  s.remember_wifi("BBB2", "127.0.0.1:5555");
  s.remember_wifi(std::nullopt, "127.0.0.2:5556");
  EXPECT_EQ(s.get()["wifi_addresses"],
            json::parse(R"({"BBB2":"127.0.0.1:5555","127.0.0.2:5556":"127.0.0.2:5556"})"));
}

}  // namespace
}  // namespace vxp
