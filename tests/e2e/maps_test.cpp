// The maps on the headset through the real adb client and a fake headset: a thousand listed,
// covers, removal, and installs that meet a map already there.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "../../support/ogg_pages.h"
#include "archive/map_hash.h"
#include "archive/map_info.h"
#include "base/file_store.h"
#include "files_on_disk.h"
#include "map_zip.h"
#include "session.h"

namespace vxp::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Folder names that a shell would misread if a command let them through unquoted.
std::string folder_name(int i) {
  static const std::vector<std::string> odd = {"-rf x",      "it's $(touch pwned)", "a;b|c",
                                               "Ünïcødé 曲", "  spaced  ",          "back`tick`"};
  return i < static_cast<int>(odd.size()) ? odd[i] + " " + std::to_string(i)
                                          : "Map " + std::to_string(i);
}

class Maps : public ::testing::Test {
 protected:
  Maps() : s(HeadsetOptions{}) {}
  void SetUp() override { s.make_headset_dir(CUSTOM_LEVELS); }

  fs::path levels() const { return s.headset->host(CUSTOM_LEVELS); }
  void place(const std::string& folder, const Files& files) {
    for (const auto& [name, content] : files) write(levels() / folder / name, content);
  }
  // The hash the host computes for a map folder on the headset's storage.
  std::string host_hash(const std::string& folder) {
    const fs::path dir = levels() / folder;
    return map_hash(dir, dir / "Info.dat", parse_info(read(dir / "Info.dat")));
  }
  Reply list() { return s.service.request("GET", "/api/maps"); }
  Reply cover(const std::string& folder) {
    return s.service.request("GET", "/api/maps/" + url_encode(folder) + "/cover");
  }
  Reply remove(const std::string& folder, std::multimap<std::string, std::string> headers = {}) {
    return s.service.request("DELETE", "/api/maps/" + url_encode(folder), headers);
  }
  static const json* find(const Reply& r, const std::string& folder) {
    for (const auto& m : r.body["maps"]) {
      if (m["folder"] == folder) return &m;
    }
    return nullptr;
  }
  size_t opened(const std::string& service_prefix) const {
    size_t n = 0;
    std::istringstream in(s.headset->log());
    for (std::string line; std::getline(in, line);) {
      n += line.rfind("fakeheadset: open " + service_prefix, 0) == 0;
    }
    return n;
  }

  Session s;
};

TEST_F(Maps, AThousandMapsAreListedWithAHandfulOfCommands) {
  constexpr int N = 1000;
  for (int i = 0; i < N; ++i) place(folder_name(i), generated_map(i));
  place("No Info", {{"song.egg", "x"}});
  place("Bad Json", {{"info.dat", "{not json"}});
  place(".hidden", generated_map(1));
  s.make_headset_dir(SONGCORE + "/CustomLevels/.vexmoor-push-1");
  write(levels() / "loose file.txt", "not a map");

  const size_t before = opened("");
  const Reply r = list();
  ASSERT_EQ(r.status, 200) << r.raw.substr(0, 500);
  EXPECT_LE(opened("") - before, 12u) << "adb commands for one listing";
  ASSERT_EQ(r.body["maps"].size(), N + 2u);
  EXPECT_GT(r.body["free_bytes"].get<uint64_t>(), 0u);

  std::set<std::string> folders;
  for (const auto& m : r.body["maps"]) folders.insert(m["folder"]);
  EXPECT_EQ(folders.count(".hidden"), 0u);
  EXPECT_EQ(folders.count("loose file.txt"), 0u);

  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 998, 999}) {
    SCOPED_TRACE(folder_name(i));
    const json* m = find(r, folder_name(i));
    ASSERT_NE(m, nullptr);
    const Files f = generated_map(i);
    uint64_t bytes = 0;
    for (const auto& [name, content] : f) bytes += content.size();
    EXPECT_EQ((*m)["title"], "Song " + std::to_string(i));
    EXPECT_EQ((*m)["artist"], "Artist " + std::to_string(i));
    EXPECT_EQ((*m)["mapper"], i % 2 ? "M1, M2" : "Mapper");
    EXPECT_EQ((*m)["bpm"], i % 2 ? 150 : 120);
    EXPECT_EQ((*m)["difficulties"],
              i % 2 ? json::parse(R"([{"characteristic":"OneSaber","difficulty":"Hard"}])")
                    : json::parse(R"([{"characteristic":"Standard","difficulty":"Easy"},
                                      {"characteristic":"Standard","difficulty":"Expert"}])"));
    EXPECT_EQ((*m)["bytes"], bytes);
    EXPECT_EQ((*m)["cover"], i % 2 == 0);
    EXPECT_EQ((*m)["hash"], host_hash(folder_name(i)));
    EXPECT_GT((*m)["modified"].get<int64_t>(), 1'600'000'000);
    EXPECT_FALSE(m->contains("broken"));
  }
  for (const char* broken : {"No Info", "Bad Json"}) {
    const json* m = find(r, broken);
    ASSERT_NE(m, nullptr) << broken;
    EXPECT_EQ((*m)["broken"], true);
    EXPECT_EQ((*m)["title"], broken);
  }
  EXPECT_FALSE(fs::exists(levels() / "pwned"));
  EXPECT_FALSE(fs::exists(levels().parent_path() / "pwned"));

  // Nothing changed: no Info.dat is read again and no hash computed again.
  const size_t syncs = opened("sync:");
  const Reply again = list();
  EXPECT_TRUE(again.body["maps"] == r.body["maps"]) << "the second listing differs";
  EXPECT_EQ(opened("sync:"), syncs);

  // One map changed: its hash follows.
  write(levels() / "Map 500" / "Expert.dat", "new notes");
  const Reply changed = list();
  EXPECT_EQ((*find(changed, "Map 500"))["hash"], host_hash("Map 500"));
  EXPECT_NE((*find(changed, "Map 500"))["hash"], (*find(r, "Map 500"))["hash"]);
}

TEST_F(Maps, A4xMapWithoutBpmHasTheTempoOfItsAudioData) {
  const auto info = [](const std::string& audio) {
    return R"({"version":"4.0.0","song":{"title":"T"},"audio":{"songFilename":"song.egg")" + audio +
           R"(},"difficultyBeatmaps":[]})";
  };
  // `beats` beats in a minute of audio at 44.1 kHz.
  const auto minute_of = [](int beats) {
    return R"({"version":"4.0.0","songFrequency":44100,"bpmData":[{"si":0,"ei":2646000,"sb":0,"eb":)" +
           std::to_string(beats) + "}]}";
  };
  const std::string named = R"(,"audioDataFilename":"AudioData.dat")";
  for (int i = 0; i < 20; ++i) {
    place("Timed " + std::to_string(i),
          {{"Info.dat", info(named)}, {"AudioData.dat", minute_of(100 + i)}});
  }
  place("Given", {{"Info.dat", info(R"(,"bpm":150)" + named)}, {"AudioData.dat", minute_of(90)}});
  place("Other Case", {{"Info.dat", info(R"(,"audioDataFilename":"audiodata.DAT")")},
                       {"AudioData.dat", minute_of(80)}});
  place("Missing", {{"Info.dat", info(R"(,"audioDataFilename":"Gone.dat")")}});
  place("Wrong Types", {{"Info.dat", info(named)},
                        {"AudioData.dat", R"({"songFrequency":"fast","bpmData":[1]})"}});
  place("Too Large", {{"Info.dat", info(named)},
                      {"AudioData.dat", minute_of(70) + std::string(MAX_AUDIO_DATA_BYTES, ' ')}});

  const size_t before = opened("");
  const Reply r = list();
  ASSERT_EQ(r.status, 200) << r.raw.substr(0, 500);
  EXPECT_LE(opened("") - before, 10u) << "the audio data files are read in one go, not per map";
  for (int i = 0; i < 20; ++i) EXPECT_EQ((*find(r, "Timed " + std::to_string(i)))["bpm"], 100 + i);
  EXPECT_EQ((*find(r, "Given"))["bpm"], 150) << "Info.dat's own BPM comes first";
  EXPECT_EQ((*find(r, "Other Case"))["bpm"], 80);
  for (const char* none : {"Missing", "Wrong Types", "Too Large"}) {
    EXPECT_EQ((*find(r, none))["bpm"], nullptr) << none;
    EXPECT_FALSE(find(r, none)->contains("broken")) << none;
  }

  // (Of another size: the scan tells files apart by size and time to the second.)
  write(levels() / "Timed 3" / "AudioData.dat", minute_of(60));
  EXPECT_EQ((*find(list(), "Timed 3"))["bpm"], 60);
}

// How long each song plays, from the two ends of its Ogg file (never the whole song): for maps
// found on the headset and for one just installed alike.
TEST_F(Maps, SongLengthsComeFromTheEndsOfTheSongFiles) {
  const auto with_song = [](int i, const std::string& song) {
    Files f = generated_map(i);
    f["song.egg"] = song;
    return f;
  };
  place("Long", with_song(0, test::ogg_vorbis(44100, 44100ull * 200, 300'000)));
  place("Tiny", with_song(1, test::ogg_vorbis(48000, 24000)));
  place("Not Ogg", generated_map(2));
  ASSERT_EQ(s.service
                .push("Installed.zip",
                      make_zip(with_song(4, test::ogg_vorbis(22050, 22050ull * 61, 50'000))))
                .status,
            200);
  const Reply r = list();
  ASSERT_EQ(r.status, 200) << r.raw.substr(0, 300);
  EXPECT_EQ((*find(r, "Long"))["length"], 200.0);
  EXPECT_EQ((*find(r, "Tiny"))["length"], 0.5);
  EXPECT_EQ((*find(r, "Not Ogg"))["length"], nullptr);
  EXPECT_EQ((*find(r, "Installed"))["length"], 61.0);
}

TEST_F(Maps, CoversAreFetchedWhenAskedAndFollowAChange) {
  place("With Cover", generated_map(0));
  place("Without", generated_map(1));
  ASSERT_EQ(list().status, 200);
  Reply c = cover("With Cover");
  EXPECT_EQ(c.status, 200);
  EXPECT_EQ(c.content_type, "image/jpeg");
  EXPECT_EQ(c.raw, generated_map(0).at("cover.jpg"));
  EXPECT_EQ(cover("Without").status, 404);
  EXPECT_EQ(cover("Not There").status, 404);

  write(levels() / "With Cover" / "cover.jpg", "a new cover");
  ASSERT_EQ(list().status, 200);
  EXPECT_EQ(cover("With Cover").raw, "a new cover");
}

TEST_F(Maps, RemovalTakesTheFolderAwayAndRefusesNamesOutsideTheList) {
  place("Keep", generated_map(0));
  place("-rf Gone", generated_map(2));
  place(".hidden", generated_map(4));
  place("By Hand", generated_map(6));
  ASSERT_EQ(list().body["maps"].size(), 3u);

  Reply r = remove("-rf Gone");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, json({{"ok", true}}));
  EXPECT_FALSE(fs::exists(levels() / "-rf Gone"));
  EXPECT_TRUE(fs::exists(levels() / "Keep" / "Info.dat"));
  EXPECT_EQ(find(list(), "-rf Gone"), nullptr);
  EXPECT_EQ(remove("-rf Gone").body, json({{"error_code", "not_found"}}));

  // Removed by hand between the listing and the removal.
  fs::remove_all(levels() / "By Hand");
  r = remove("By Hand");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, json({{"error_code", "not_found"}}));

  // Refused before the headset is asked anything.
  const size_t before = opened("");
  for (const std::string bad : {".hidden", "..", "Keep/../Keep", "a/b", "bad%id", "."}) {
    SCOPED_TRACE(bad);
    r = remove(bad);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, json({{"error_code", "bad_name"}}));
  }
  EXPECT_EQ(opened(""), before);
  EXPECT_TRUE(fs::exists(levels() / ".hidden" / "Info.dat"));

  // A page of another origin may not remove anything.
  const std::string own = "http://127.0.0.1:" + std::to_string(s.service.port());
  for (const auto& headers : std::vector<std::multimap<std::string, std::string>>{
           {{"Origin", "https://evil.example"}},
           {{"Sec-Fetch-Site", "cross-site"}},
           {{"Origin", "http://127.0.0.1:1"}, {"Sec-Fetch-Site", "same-site"}}}) {
    r = remove("Keep", headers);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, json({{"error_code", "forbidden"}}));
  }
  EXPECT_EQ(opened(""), before);
  EXPECT_TRUE(fs::exists(levels() / "Keep" / "Info.dat"));
  EXPECT_EQ(remove("Keep", {{"Origin", own}, {"Sec-Fetch-Site", "same-origin"}}).status, 200);
}

// A folder is named by its bytes: names with line ends (one posing as the scan's lines),
// carriage returns, tabs, bytes that are not UTF-8 and their look-alike, "*", "%" and "cover"
// are each one row, with its cover, and each removal takes that folder and no other.
TEST_F(Maps, EveryFolderWhateverItsBytesIsOneRowWithItsCoverAndRemovable) {
  const std::vector<std::string> names = {"Caf\xe9",
                                          "Caf\xef\xbf\xbd",
                                          "*",
                                          "cover",
                                          "tab\there",
                                          "line\nend",
                                          "cr\r",
                                          "100%",
                                          "trailing line end\n",
                                          "X\n4096 1700000000 41ed ."};
  for (size_t i = 0; i < names.size(); ++i) {
    Files f = generated_map(static_cast<int>(2 * i));
    f["cover.jpg"] = "cover of " + names[i];
    place(names[i], f);
  }
  // Folders inside the one that poses as scan lines: read line by line, they would stand for
  // a map "Keep" and hide the real one.
  place(names.back() + "/Keep", {{"Info.dat", "{}"}});
  place("Keep", generated_map(1));

  Reply r = list();
  ASSERT_EQ(r.status, 200) << r.raw;
  ASSERT_EQ(r.body["maps"].size(), names.size() + 1) << r.raw;
  std::map<std::string, std::string> ids;  // name -> id
  for (const auto& m : r.body["maps"]) {
    for (const auto& n : names) {
      if (m["title"] == "Song " + std::to_string(2 * (&n - &names[0]))) ids[n] = m["folder"];
    }
  }
  ASSERT_EQ(ids.size(), names.size()) << r.raw;
  EXPECT_EQ(ids["Caf\xe9"], "Caf%E9");
  EXPECT_EQ(ids["Caf\xef\xbf\xbd"], "Caf\xef\xbf\xbd");
  EXPECT_EQ(ids["line\nend"], "line%0Aend");
  EXPECT_EQ(ids["100%"], "100%25");
  EXPECT_EQ(ids["*"], "*");
  EXPECT_EQ((*find(r, "Keep"))["hash"], host_hash("Keep")) << "the real Keep, not a forged one";

  for (const auto& name : names) {
    SCOPED_TRACE(ids[name]);
    const Reply c = cover(ids[name]);
    EXPECT_EQ(c.status, 200);
    EXPECT_EQ(c.raw, "cover of " + name);
  }
  for (const auto& name : names) {
    SCOPED_TRACE(ids[name]);
    EXPECT_EQ(remove(ids[name]).status, 200);
    EXPECT_FALSE(fs::exists(levels() / name));
    EXPECT_EQ(find(list(), ids[name]), nullptr);
  }
  EXPECT_TRUE(fs::exists(levels() / "Keep" / "Info.dat"));
  EXPECT_EQ(list().body["maps"].size(), 1u);
}

TEST_F(Maps, InstallsMeetTheMapsAlreadyThere) {
  const Files song = generated_map(0);
  Reply r = s.service.push("1a2b (Neon Rush - Mapper).zip", make_zip(song));
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, json({{"ok", true},
                          {"folder", "1a2b (Neon Rush - Mapper)"},
                          {"name", "1a2b (Neon Rush - Mapper)"}}));
  const json listed = *find(list(), "1a2b (Neon Rush - Mapper)");

  // The browser's second download of the same map.
  r = s.service.push("1a2b (Neon Rush - Mapper) (1).zip", make_zip(song));
  EXPECT_EQ(r.body, json({{"ok", true},
                          {"folder", "1a2b (Neon Rush - Mapper)"},
                          {"name", "1a2b (Neon Rush - Mapper)"},
                          {"already_installed", true}}));
  EXPECT_EQ(list().body["maps"].size(), 1u);

  // A new version of the same song under the same name replaces it.
  Files version2 = song;
  version2["Expert.dat"] = "better notes";
  r = s.service.push("1a2b (Neon Rush - Mapper).zip", make_zip(version2));
  EXPECT_EQ(r.body, json({{"ok", true},
                          {"folder", "1a2b (Neon Rush - Mapper)"},
                          {"name", "1a2b (Neon Rush - Mapper)"},
                          {"replaced", true}}));
  EXPECT_EQ(read(levels() / "1a2b (Neon Rush - Mapper)" / "Expert.dat"), "better notes");
  EXPECT_NE((*find(list(), "1a2b (Neon Rush - Mapper)"))["hash"], listed["hash"]);

  // Another song whose name cleans to the same folder name lands beside it.
  r = s.service.push("1a2b (Neon Rush - Mapper)?.zip", make_zip(generated_map(2)));
  EXPECT_EQ(r.body, json({{"ok", true},
                          {"folder", "1a2b (Neon Rush - Mapper) (2)"},
                          {"name", "1a2b (Neon Rush - Mapper) (2)"}}));
  EXPECT_EQ(list().body["maps"].size(), 2u);

  // A map that names a difficulty the archive lacks never reaches the headset.
  Files broken = generated_map(4);
  broken.erase("Expert.dat");
  r = s.service.push("broken.zip", make_zip(broken));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, json({{"error_code", "bad_map"}, {"error", "the archive lacks Expert.dat"}}));
  EXPECT_FALSE(fs::exists(levels() / "broken"));
}

// "Already installed" only when the folder holds every file of the upload at its size: a copy
// that lost its song, or whose cover was cut short, is copied over again.
TEST_F(Maps, AnInstalledCopyMissingAFileIsRepaired) {
  const Files song = generated_map(0);
  ASSERT_EQ(s.service.push("Song.zip", make_zip(song)).status, 200);
  const fs::path dir = levels() / "Song";
  for (const auto& [why, harm] : std::vector<std::pair<const char*, std::function<void()>>>{
           {"the song removed", [&] { fs::remove(dir / "song.egg"); }},
           {"the cover cut short", [&] { fs::resize_file(dir / "cover.jpg", 3); }}}) {
    SCOPED_TRACE(why);
    harm();
    const Reply r = s.service.push("Song (1).zip", make_zip(song));
    EXPECT_EQ(r.body,
              json({{"ok", true}, {"folder", "Song"}, {"name", "Song"}, {"repaired", true}}));
    for (const auto& [name, content] : song) EXPECT_EQ(read(dir / name), content) << name;
  }
  EXPECT_EQ(
      s.service.push("Song.zip", make_zip(song)).body,
      json({{"ok", true}, {"folder", "Song"}, {"name", "Song"}, {"already_installed", true}}));
  EXPECT_EQ(list().body["maps"].size(), 1u);
}

// The install reads the new folder in its final move, so the listing after it knows the map
// without a script of its own; a change made later by hand is still seen.
TEST_F(Maps, AMapJustInstalledIsListedWithoutReadingItAgain) {
  place("Other", generated_map(1));
  ASSERT_EQ(list().status, 200);
  Files song = generated_map(0);
  const Reply r = s.service.push("New Song.zip", make_zip(song));
  ASSERT_EQ(r.status, 200) << r.raw;

  const size_t syncs = opened("sync:");
  const Reply listed = list();
  EXPECT_EQ(opened("sync:"), syncs) << "a script was copied to read the new map";
  const json* m = find(listed, "New Song");
  ASSERT_NE(m, nullptr);
  uint64_t bytes = 0;
  for (const auto& [name, content] : song) bytes += content.size();
  EXPECT_EQ((*m)["title"], "Song 0");
  EXPECT_EQ((*m)["mapper"], "Mapper");
  EXPECT_EQ((*m)["bytes"], bytes);
  EXPECT_EQ((*m)["cover"], true);
  EXPECT_EQ((*m)["hash"], host_hash("New Song"));
  const auto modified = std::chrono::file_clock::to_sys(fs::last_write_time(levels() / "New Song"));
  EXPECT_EQ((*m)["modified"], modified.time_since_epoch() / std::chrono::seconds(1));
  EXPECT_EQ(cover("New Song").raw, song["cover.jpg"]);

  write(levels() / "New Song" / "Expert.dat", "edited by hand");
  const Reply after = list();
  EXPECT_EQ((*find(after, "New Song"))["hash"], host_hash("New Song"));
  EXPECT_NE((*find(after, "New Song"))["hash"], (*m)["hash"]);

  // A 4.x map without a BPM in Info.dat shows its audio data file's at once.
  const Files timed = {{"Info.dat", R"({"version":"4.0.0","song":{"title":"Timed"},)"
                                    R"("audio":{"songFilename":"song.egg",)"
                                    R"("audioDataFilename":"AudioData.dat"},)"
                                    R"("difficultyBeatmaps":[]})"},
                       {"song.egg", "ogg"},
                       {"AudioData.dat", R"({"version":"4.0.0","songFrequency":44100,)"
                                         R"("bpmData":[{"si":0,"ei":2646000,"sb":0,"eb":96}]})"}};
  ASSERT_EQ(s.service.push("Timed.zip", make_zip(timed)).status, 200);
  const size_t before = opened("sync:");
  const Reply with_timed = list();
  EXPECT_EQ(opened("sync:"), before);
  EXPECT_EQ((*find(with_timed, "Timed"))["bpm"], 96);
}

// What a listing reads is bounded: an Info.dat over 1 MiB is never read and the map is listed
// as broken; a cover over the cap (its size is known from the scan) is never pulled.
TEST_F(Maps, LargeFilesAreNeverReadWhole) {
  Files huge_info = generated_map(1);
  huge_info["Info.dat"] += std::string(MAX_INFO_BYTES, ' ');
  place("Huge Info", huge_info);
  Files huge_cover = generated_map(0);
  huge_cover["cover.jpg"] = std::string((8 << 20) + 1, 'c');
  place("Huge Cover", huge_cover);
  const Reply r = list();
  ASSERT_EQ(r.status, 200) << r.raw.substr(0, 300);
  EXPECT_EQ((*find(r, "Huge Info"))["broken"], true);
  EXPECT_EQ((*find(r, "Huge Info"))["problem"], "Info.dat is too large");
  EXPECT_EQ((*find(r, "Huge Cover"))["cover"], false);
  const size_t syncs = opened("sync:");
  EXPECT_EQ(cover("Huge Cover").status, 404);
  EXPECT_EQ(opened("sync:"), syncs) << "the cover was pulled";
}

// The system's files, but reading or writing fails when the test says so.
class FlakyStore : public FileStore {
 public:
  bool reads_fail = false, writes_fail = false;
  std::optional<std::string> read(const fs::path& f, size_t max_bytes) override {
    if (reads_fail) return std::nullopt;
    return system_file_store().read(f, max_bytes);
  }
  std::error_code create(const fs::path& f, std::string_view bytes, Sync sync) override {
    // A full disk: part of it is written.
    if (!writes_fail) return system_file_store().create(f, bytes, sync);
    (void)system_file_store().create(f, bytes.substr(0, bytes.size() / 2), sync);
    return std::make_error_code(std::errc::no_space_on_device);
  }
  std::error_code replace(const fs::path& from, const fs::path& to, Sync sync) override {
    return system_file_store().replace(from, to, sync);
  }
  void remove(const fs::path& f) override { system_file_store().remove(f); }
  bool make_folder(const fs::path& f) override { return system_file_store().make_folder(f); }
  std::vector<fs::path> files_by_age(const fs::path& f) override {
    return system_file_store().files_by_age(f);
  }
};

// Each service here is a new process as far as the catalog goes: what it knows of the maps
// comes from the file an earlier one left. Maps it knows are not read again, a folder whose
// files changed is; a catalog that cannot be read or written costs a whole reading, nothing
// else.
TEST_F(Maps, ANewServiceListsTheMapsAnEarlierOneKeptOnDisk) {
  for (int i = 0; i < 30; ++i) place(folder_name(i), generated_map(i));
  const fs::path cache = s.dir() / "cache";
  FlakyStore store;
  auto service = [&] {
    return std::make_unique<PushService>(s.dir() / "base", s.work, [&](ServiceOptions& o) {
      o.catalog_dir = cache;
      o.files = &store;
    });
  };
  auto listed = [](PushService& p) { return p.request("GET", "/api/maps"); };

  const Reply first = listed(*service());
  ASSERT_EQ(first.status, 200) << first.raw.substr(0, 300);
  ASSERT_EQ(first.body["maps"].size(), 30u);
  size_t syncs = opened("sync:");
  {
    const Reply known = listed(*service());
    EXPECT_EQ(opened("sync:"), syncs) << "a new service read the maps again";
    EXPECT_TRUE(known.body["maps"] == first.body["maps"])
        << json::diff(first.body["maps"], known.body["maps"]).dump().substr(0, 500);
  }

  // Changed while no service ran: read and hashed again, the others not. (Another size: the
  // scan's times are whole seconds, so a change of the same size within the second of the last
  // scan would look unchanged.)
  write(levels() / "Map 20" / "Expert.dat", "new notes, more of them");
  {
    const Reply changed = listed(*service());
    EXPECT_GT(opened("sync:"), syncs);
    EXPECT_EQ((*find(changed, "Map 20"))["hash"], host_hash("Map 20"));
    EXPECT_NE((*find(changed, "Map 20"))["hash"], (*find(first, "Map 20"))["hash"]);
    EXPECT_EQ((*find(changed, "Map 21"))["hash"], (*find(first, "Map 21"))["hash"]);
  }
  // ... and what that reading learned was kept too; so is a map installed since.
  {
    auto p = service();
    ASSERT_EQ(p->push("Fresh.zip", make_zip(generated_map(40))).status, 200);
    ASSERT_EQ(listed(*p).status, 200);
  }
  syncs = opened("sync:");
  {
    auto p = service();
    const Reply known = listed(*p);
    EXPECT_EQ(opened("sync:"), syncs);
    EXPECT_EQ((*find(known, "Fresh"))["hash"], host_hash("Fresh"));
    EXPECT_EQ((*find(known, "Map 20"))["hash"], host_hash("Map 20"));
  }

  // A full disk: the listing answers all the same, and the old file stays whole.
  write(levels() / "Map 21" / "Expert.dat", "more notes");
  store.writes_fail = true;
  {
    const Reply r = listed(*service());
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ((*find(r, "Map 21"))["hash"], host_hash("Map 21"));
  }
  store.writes_fail = false;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(cache)) left.push_back(e.path().filename().string());
  ASSERT_EQ(left.size(), 1u) << "a part of a failed write was left";
  syncs = opened("sync:");
  {
    const Reply r = listed(*service());
    EXPECT_GT(opened("sync:"), syncs) << "Map 21 was not read again";
    EXPECT_EQ((*find(r, "Map 21"))["hash"], host_hash("Map 21"));
    EXPECT_EQ(r.body["maps"].size(), 31u);
  }

  // An unreadable catalog: everything is read again, and the listing is whole.
  store.reads_fail = true;
  syncs = opened("sync:");
  const Reply unread = listed(*service());
  EXPECT_GT(opened("sync:"), syncs);
  ASSERT_EQ(unread.body["maps"].size(), 31u);
  for (int i : {0, 3, 20, 29}) {
    EXPECT_EQ((*find(unread, folder_name(i)))["hash"], host_hash(folder_name(i))) << i;
  }
}

TEST(MapsRefused, HeadsetNotReady) {
  Session s(HeadsetOptions{});
  Reply r = s.service.request("GET", "/api/maps");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, json({{"error_code", "no_mods"}}));
  Session none(std::nullopt);
  r = none.service.request("GET", "/api/maps");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, json({{"error_code", "none"}}));
}

}  // namespace
}  // namespace vxp::e2e
