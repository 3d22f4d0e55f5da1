// The map catalog's file on disk: what it keeps comes back whole, a file that cannot be
// trusted is ignored, and a write that fails half-way leaves the old file as it was.
#include "library/catalog_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "base/temp_folder.h"

namespace vxp {
namespace {

namespace fs = std::filesystem;

// Files in memory. `room` bytes can be written in all; a write past it writes what fits and
// fails, as on a full disk. `unreadable` files cannot be read.
class FakeStore : public FileStore {
 public:
  // Keyed by full path, so comparing two copies of this map compares every name and every byte at
  // once.
  std::map<fs::path, std::string> files;
  std::set<fs::path> unreadable;
  // Spent by create() alone and not given back by remove() or replace(). A test that has filled
  // the disk sets it again to make space.
  size_t room = SIZE_MAX;

  // A file longer than `max_bytes` is refused as a whole and not cut. One of exactly that length
  // is still read.
  std::optional<std::string> read(const fs::path& f, size_t max_bytes) override {
    const auto it = files.find(f);
    if (it == files.end() || unreadable.count(f) || it->second.size() > max_bytes) return {};
    return it->second;
  }
  // A name already present is refused before any room is spent, so a new file cannot be written
  // over an old one this way.
  std::error_code create(const fs::path& f, std::string_view bytes, Sync) override {
    if (files.count(f)) return std::make_error_code(std::errc::file_exists);
    const size_t n = std::min(bytes.size(), room);
    // The part that fits is stored before the error is returned. With 100 bytes of room and a
    // longer text, a file of 100 bytes remains and the room is 0, so a caller that does not clean
    // up leaves something a test can see.
    files[f] = std::string(bytes.substr(0, n));
    room -= n;
    if (n < bytes.size()) return std::make_error_code(std::errc::no_space_on_device);
    return {};
  }
  // Acts like a rename: the target is overwritten, the source name is gone, and no room is needed
  // even on a full disk.
  std::error_code replace(const fs::path& from, const fs::path& to, Sync) override {
    if (!files.count(from)) return std::make_error_code(std::errc::no_such_file_or_directory);
    files[to] = files[from];
    files.erase(from);
    return {};
  }
  void remove(const fs::path& f) override { files.erase(f); }
  bool make_folder(const fs::path&) override { return true; }
  // Oldest first: here, the order of their names' first writes is not kept, so by name.
  std::vector<fs::path> files_by_age(const fs::path&) override {
    // The map is sorted by path, so the "oldest" file is simply the first by name. The folder
    // asked for is not looked at, and files anywhere in the store are listed.
    std::vector<fs::path> out;
    for (const auto& [path, bytes] : files) out.push_back(path);
    return out;
  }
};

// Sets the fields that expect_same() compares, except `broken` and `problem`, to values of their
// own, so a field lost or mixed up with another on the way through the file shows as a difference.
InstalledMap sample(const std::string& folder) {
  InstalledMap m;
  m.folder = folder;
  m.info.form = MapInfo::Form::v4;
  m.info.title = "Sóng \"quoted\"";
  m.info.subtitle = "sub";
  m.info.artist = "Artist";
  m.info.mapper = "M1, M2";
  m.info.bpm = 127.5;
  m.info.difficulties = {{"Standard", "Expert"}, {"OneSaber", "Hard"}};
  m.info.song_file = "song.egg";
  m.info.cover_file = "cover.jpg";
  m.info.audio_data_file = "AudioData.dat";
  m.info.hashed_files = {"Expert.dat", "Hard.dat"};
  m.info.unsafe_names = {"../x"};
  m.hash = "0123456789ABCDEF0123456789ABCDEF01234567";
  // The sum of the sizes in `files`: 45 + 300 + 0 + 12000. The damage test below searches the text
  // for this very number, so change both together.
  m.bytes = 12345;
  m.modified = 1'700'000'000;
  // Differs from `cover_file` in letter case only, so the name the map gives and the name found on
  // disk cannot be swapped unseen.
  m.cover = "Cover.JPG";
  m.cover_bytes = 2000;
  m.signature = "5A1B";
  // One name holds a byte that UTF-8 never uses and a line break, which would split the map's line
  // if written raw. Its size of zero must come back too.
  m.files = {{"Cover.JPG", 45}, {"Info.dat", 300}, {"bytes \xff\n", 0}, {"song.egg", 12000}};
  return m;
}

// Keyed by folder, so of two maps with the same folder the later one replaces the earlier.
MapsByFolder maps_of(const std::vector<InstalledMap>& list) {
  MapsByFolder maps;
  for (const auto& m : list) maps[m.folder] = std::make_shared<const InstalledMap>(m);
  return maps;
}

// Uses EXPECT and not ASSERT, so one run reports all the fields that differ. A field added to
// InstalledMap is checked only once it is compared here and given a value in sample().
void expect_same(const InstalledMap& a, const InstalledMap& b) {
  EXPECT_EQ(a.folder, b.folder);
  EXPECT_EQ(a.broken, b.broken);
  EXPECT_EQ(a.problem, b.problem);
  EXPECT_EQ(a.info.form, b.info.form);
  EXPECT_EQ(a.info.title, b.info.title);
  EXPECT_EQ(a.info.subtitle, b.info.subtitle);
  EXPECT_EQ(a.info.artist, b.info.artist);
  EXPECT_EQ(a.info.mapper, b.info.mapper);
  EXPECT_EQ(a.info.bpm, b.info.bpm);
  EXPECT_EQ(a.info.difficulties, b.info.difficulties);
  EXPECT_EQ(a.info.song_file, b.info.song_file);
  EXPECT_EQ(a.info.cover_file, b.info.cover_file);
  EXPECT_EQ(a.info.audio_data_file, b.info.audio_data_file);
  EXPECT_EQ(a.info.hashed_files, b.info.hashed_files);
  EXPECT_EQ(a.info.unsafe_names, b.info.unsafe_names);
  EXPECT_EQ(a.hash, b.hash);
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_EQ(a.modified, b.modified);
  EXPECT_EQ(a.cover, b.cover);
  EXPECT_EQ(a.cover_bytes, b.cover_bytes);
  EXPECT_EQ(a.signature, b.signature);
  EXPECT_EQ(a.files, b.files);
}

TEST(CatalogFile, WhatIsKeptComesBackWholeWhateverTheBytesOfItsNames) {
  InstalledMap broken;
  broken.folder = "Caf\xe9";  // not UTF-8
  broken.broken = true;
  broken.problem = "Info.dat is missing";
  // These three bytes are the UTF-8 replacement character. A writer that put it in place of bad
  // bytes would give the broken map above this same name, and two maps would become one.
  InstalledMap look_alike = sample("Caf\xef\xbf\xbd");
  // A missing tempo must come back as missing, not as zero.
  look_alike.info.bpm.reset();
  look_alike.info.form = MapInfo::Form::unknown;
  // The second name holds a line break and text that looks like an escape: unless the percent sign
  // is itself escaped, a reader that undoes escapes would turn "%41" into "A".
  const auto maps = maps_of({sample("Map 1"), sample("line\nend %41"), broken, look_alike});

  TempFolder dir("vxp-catalog-");
  CatalogFile file(dir.path() / "cache", system_file_store());
  ASSERT_TRUE(file.save("SERIAL1", "/sdcard/levels", maps));
  const MapsByFolder back = file.load("SERIAL1", "/sdcard/levels");
  // Equal sizes together with each name being found mean that no map was lost and none was added.
  ASSERT_EQ(back.size(), maps.size());
  for (const auto& [name, m] : maps) {
    SCOPED_TRACE(name);
    ASSERT_EQ(back.count(name), 1u);
    expect_same(*back.at(name), *m);
  }
  // Each device and folder has its own.
  EXPECT_TRUE(file.load("SERIAL2", "/sdcard/levels").empty());
  EXPECT_TRUE(file.load("SERIAL1", "/sdcard/other").empty());
}

// A text that cannot be trusted in whole is not trusted in part.
TEST(CatalogFile, ATextOfAnotherVersionPlaceOrDamagedIsIgnored) {
  const std::string good = catalog_text("S", "/t", maps_of({sample("A"), sample("B")}));
  // Shows that the undamaged text is read, so each refusal below comes from its damage alone.
  ASSERT_EQ(read_catalog_text(good, "S", "/t").value().size(), 2u);
  // The text is a head line followed by one line for each map. Cutting at this offset keeps the
  // head with its line break and nothing else.
  const size_t second_line = good.find('\n') + 1;
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    // Changes the first match only, so map B's line stays whole while A's is damaged, and the text
    // must still be refused. If `from` is not found, replace() throws, so a changed format cannot
    // leave a case undamaged without notice.
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // The descriptions are the keys of a map, so each must differ or a case is dropped. "cut short"
  // takes ten bytes off the last map's line and leaves the first map's line whole.
  const std::map<std::string, std::string> cases = {
      {"another version",
       replaced("\"version\":" + std::to_string(CATALOG_VERSION), "\"version\":99")},
      {"another kind of file", replaced("vexmoor-push maps", "other")},
      {"cut short", good.substr(0, good.size() - 10)},
      {"cut after its head", good.substr(0, second_line) + "{\"folder\":\"A\""},
      {"a map line of garbage", good.substr(0, second_line) + "not json\n"},
      {"a field of the wrong type", replaced("\"bytes\":12345", "\"bytes\":\"many\"")},
      {"a field missing", replaced("\"hash\":", "\"hush\":")},
      {"a name that is no id", replaced("\"folder\":\"A\"", "\"folder\":\"%zz\"")},
      {"empty", ""},
      {"no head", good.substr(second_line)},
  };
  for (const auto& [what, text] : cases) {
    // Tests that there is no result at all. A result holding zero maps would count as true and
    // fail here.
    EXPECT_FALSE(read_catalog_text(text, "S", "/t")) << what;
  }
  EXPECT_FALSE(read_catalog_text(good, "S2", "/t")) << "another device's";
  EXPECT_FALSE(read_catalog_text(good, "S", "/t2")) << "another folder's";
  // Fields it does not know are another version's additions: read past.
  EXPECT_TRUE(read_catalog_text(replaced("\"hash\":", "\"added\":[1,{}],\"hash\":"), "S", "/t"));
}

TEST(CatalogFile, AnUnreadableFileIsNoCatalog) {
  FakeStore store;
  CatalogFile file("/cache", store);
  ASSERT_TRUE(file.save("S", "/t", maps_of({sample("A")})));
  // With exactly one file in the store, the first entry is sure to be the saved catalog.
  ASSERT_EQ(store.files.size(), 1u);
  store.unreadable.insert(store.files.begin()->first);
  EXPECT_TRUE(file.load("S", "/t").empty());
}

// The disk fills up while the new file is written: the old file stays whole and readable,
// and nothing of the new one is left behind.
TEST(CatalogFile, AWriteThatFailsHalfWayLeavesTheOldFileAsItWas) {
  FakeStore store;
  CatalogFile file("/cache", store);
  ASSERT_TRUE(file.save("S", "/t", maps_of({sample("Old")})));
  // A full copy of paths and bytes, so the comparison after the failed save finds both a changed
  // old file and a leftover piece of the new one.
  const auto before = store.files;
  store.room = 100;
  EXPECT_FALSE(file.save("S", "/t", maps_of({sample("Old"), sample("New")})));
  EXPECT_EQ(store.files, before);
  const MapsByFolder back = file.load("S", "/t");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back.begin()->first, "Old");

  store.room = SIZE_MAX;
  // The failed save must not stand in the way of the next: create() refuses a name that exists, so
  // a leftover under a reused name would make this fail.
  ASSERT_TRUE(file.save("S", "/t", maps_of({sample("Old"), sample("New")})));
  EXPECT_EQ(file.load("S", "/t").size(), 2u);
}

TEST(CatalogFile, FilesAndMapsAreBounded) {
  FakeStore store;
  CatalogFile file("/cache", store);
  // Each serial has a file of its own, so this makes five more than the limit. The count is
  // checked after every save, and a save that pushes an old file out must still succeed.
  for (size_t i = 0; i < MAX_CATALOG_FILES + 5; ++i) {
    ASSERT_TRUE(file.save("S" + std::to_string(i), "/t", maps_of({sample("A")})));
    EXPECT_LE(store.files.size(), MAX_CATALOG_FILES);
  }
  const auto many = maps_of({sample("A"), sample("B"), sample("C"), sample("D")});
  const std::string text = catalog_text("S", "/t", many, 3);
  // Four maps with a limit of 3 give the head and three map lines, so four line breaks. The folder
  // left out is D, the last by name.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + 1);
  EXPECT_EQ(read_catalog_text(text, "S", "/t").value().count("D"), 0u);
}

}  // namespace
}  // namespace vxp
