// Playlists through the real adb client and a fake headset: adding one (a file, one made from
// installed maps, one by address), listing, the image, the download, replacing, removing, and
// bad input that must leave nothing behind.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "../../support/fake_site.h"
#include "archive/map_hash.h"
#include "archive/map_info.h"
#include "map_zip.h"
#include "session.h"

namespace vxp::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Bare base64 with no data: prefix, unlike the oversized image further down. The first test
// expects the image route to answer with a PNG signature when a playlist carries this.
const std::string PNG_B64 = "iVBORw0KGgoAAAANSUhEUg==";

// Binary mode keeps every byte, so results can be compared with what was uploaded. A file that
// cannot be opened gives an empty string, not an error.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces an existing file whole. The temporary stream closes at the end of its statement, so the
// content is on disk when this returns and a request sent next will see it.
void write(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// A hash no map has: 40 hex digits from `i`.
std::string absent_hash(int i) {
  // 40 digits and the terminating zero.
  char buf[41];
  // Padded with zeros on the left: `i` = 1 gives 34 zeros and then ABC001.
  std::snprintf(buf, sizeof buf, "%040X", 0xABC000 + i);
  return buf;
}

// Throws when the server gave no answer at all, so a dead connection is not mistaken for a
// refusal. An answer that is not JSON leaves `body` null; `raw` holds the text either way.
Reply to_reply(const httplib::Result& r) {
  if (!r) throw std::runtime_error("no HTTP answer: " + httplib::to_string(r.error()));
  Reply reply{r->status, nullptr, r->body, r->get_header_value("Content-Type")};
  reply.body = json::parse(r->body, nullptr, false);
  if (reply.body.is_discarded()) reply.body = nullptr;
  return reply;
}

// Each test gets a Session of its own, so files placed by one are never seen by another. Tests
// reach the headset in two ways: over HTTP through the request helpers, and directly on the host's
// disk through `folder()`, `write()` and `place_map()`.
class Playlists : public ::testing::Test {
 protected:
  // The default lets TEST_F build the fixture without arguments, while a derived fixture can pass
  // a headset that behaves differently.
  explicit Playlists(HeadsetOptions options = {}) : s(options) {}
  // Only the custom-levels folder is made. The playlists folder is left out on purpose: the first
  // test checks that adding a playlist creates it.
  void SetUp() override { s.make_headset_dir(CUSTOM_LEVELS); }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", s.service.port());
    c.set_read_timeout(std::chrono::seconds(120));
    return c;
  }
  // The form field must be called "playlist"; another field name is refused as bad_playlist. The
  // file name sent here does not decide the stored one: "Weekly Pack" sent as list.bplist is
  // expected back as "Weekly Pack.bplist".
  Reply upload(const std::string& file, const std::string& name = "list.bplist") const {
    httplib::MultipartFormDataItems items{{"playlist", file, name, "application/octet-stream"}};
    return to_reply(client().Post("/api/playlists", items));
  }
  // Same route as `upload()`, told apart by the content type. The body either describes a playlist
  // with "title" and "songs", or names one to fetch with "url".
  Reply post_json(const json& body) const {
    return to_reply(client().Post("/api/playlists", body.dump(), "application/json"));
  }
  Reply list() const { return s.service.request("GET", "/api/playlists"); }
  // `tail` is added after the encoding, so the slash in "/image" stays a path separator while
  // those in `file` do not.
  Reply get(const std::string& file, const std::string& tail = "") const {
    return s.service.request("GET", "/api/playlists/" + url_encode(file) + tail);
  }
  Reply remove(const std::string& file) const {
    return s.service.request("DELETE", "/api/playlists/" + url_encode(file));
  }

  fs::path folder() const { return s.headset->host(PLAYLISTS); }
  // Every file below the mod folders and the rest of /sdcard, as the headset holds them.
  std::set<std::string> sdcard_files() const {
    // Paths are relative to the sdcard folder, so a set taken before some requests can be compared
    // with one taken after. Only regular files count; a new empty folder does not show.
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(s.headset->sdcard())) {
      if (e.is_regular_file()) out.insert(e.path().lexically_relative(s.headset->sdcard()));
    }
    return out;
  }
  // A folder not made yet counts as empty, since the iterator would throw on it. Names starting
  // with a dot are included, so a forgotten staging file shows up.
  std::set<std::string> folder_files() const {
    std::set<std::string> out;
    if (!fs::exists(folder())) return out;
    for (const auto& e : fs::directory_iterator(folder())) out.insert(e.path().filename());
    return out;
  }
  // Installs map number `i` of generated_map by placing it; its hash as the host computes it.
  std::string place_map(int i) {
    // The files must be written before the hash is taken, because `map_hash` works from the folder
    // on disk. The map does not pass through the push route.
    const fs::path dir = s.headset->host(CUSTOM_LEVELS) / ("Map " + std::to_string(i));
    for (const auto& [name, content] : generated_map(i)) write(dir / name, content);
    return map_hash(dir, dir / "Info.dat", parse_info(read(dir / "Info.dat")));
  }

  Session s;
};

// Keys and names follow the position in `hashes`, not the map: the third song is always "1a2" and
// "Song 2". An empty `sync_url` leaves out customData altogether.
json playlist(const std::string& title, const std::vector<std::string>& hashes,
              const std::string& sync_url = "", bool image = false) {
  // Made an array explicitly, so that no hashes gives [] and not null.
  json songs = json::array();
  for (size_t i = 0; i < hashes.size(); ++i) {
    songs.push_back({{"hash", hashes[i]},
                     {"key", "1a" + std::to_string(i)},
                     {"songName", "Song " + std::to_string(i)}});
  }
  json p{{"playlistTitle", title}, {"playlistAuthor", "Someone"}, {"songs", songs}};
  if (!sync_url.empty()) p["customData"] = {{"syncURL", sync_url}};
  if (image) p["image"] = PNG_B64;
  return p;
}

TEST_F(Playlists, ATenSongPlaylistWithSixInstalledIsAddedListedReplacedAndRemoved) {
  // Positions 0 to 5 are installed and 6 to 9 are not; the checks on `installed` and `missing`
  // below rest on this order.
  std::vector<std::string> hashes;
  for (int i = 0; i < 6; ++i) hashes.push_back(place_map(i));
  for (int i = 0; i < 4; ++i) hashes.push_back(absent_hash(i));
  // The site writes hashes in lower case; the catalog's are upper case.
  for (auto& c : hashes[0]) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string sync = "https://api.beatsaver.com/playlists/id/5/download";
  // Indented by `dump(2)`, so a server that parsed the file and wrote it out again in its own
  // layout would fail the byte comparisons below.
  const std::string file = playlist("Weekly Pack", hashes, sync, true).dump(2);
  ASSERT_FALSE(fs::exists(folder()));

  const Reply added = upload(file);
  ASSERT_EQ(added.status, 200) << added.raw;
  EXPECT_EQ(added.body["ok"], true);
  EXPECT_EQ(added.body["file"], "Weekly Pack.bplist");
  EXPECT_EQ(added.body["title"], "Weekly Pack");
  EXPECT_EQ(added.body["missing"], 4);
  EXPECT_EQ(added.body["unknown"], 0);
  ASSERT_EQ(added.body["songs"].size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    // Position 0 carries the lower-case hash, so this also checks that letter case does not matter
    // when matching maps.
    EXPECT_EQ(added.body["songs"][i]["installed"], i < 6) << i;
    EXPECT_EQ(added.body["songs"][i]["key"], "1a" + std::to_string(i));
    EXPECT_EQ(added.body["songs"][i]["name"], "Song " + std::to_string(i));
  }
  // Written as it came, into the folder made for it, and nothing else left there.
  EXPECT_EQ(read(folder() / "Weekly Pack.bplist"), file);
  EXPECT_EQ(folder_files(), std::set<std::string>{"Weekly Pack.bplist"});

  const Reply listed = list();
  ASSERT_EQ(listed.status, 200) << listed.raw;
  ASSERT_EQ(listed.body.size(), 1u);
  const json& entry = listed.body[0];
  EXPECT_EQ(entry["file"], "Weekly Pack.bplist");
  EXPECT_EQ(entry["title"], "Weekly Pack");
  EXPECT_EQ(entry["author"], "Someone");
  EXPECT_EQ(entry["songs"], 10);
  EXPECT_EQ(entry["installed"], 6);
  EXPECT_EQ(entry["hasImage"], true);
  // The songs the headset lacks, in the playlist's order, for "Install the missing songs".
  ASSERT_EQ(entry["missing"].size(), 4u) << entry;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(entry["missing"][i]["hash"], hashes[6 + i]);
    EXPECT_EQ(entry["missing"][i]["name"], "Song " + std::to_string(6 + i));
  }

  const Reply image = get("Weekly Pack.bplist", "/image");
  EXPECT_EQ(image.status, 200);
  EXPECT_EQ(image.content_type, "image/png");
  EXPECT_EQ(image.raw.substr(0, 8), "\x89PNG\r\n\x1a\n");
  const Reply download = get("Weekly Pack.bplist");
  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.raw, file);

  // The same playlist again, a newer copy: it replaces the file. Another playlist of that
  // title gets a name of its own.
  hashes.pop_back();
  // The song dropped is the last absent one, which gives 9 songs with 6 still installed. The sync
  // address is unchanged, which marks this as the same playlist, and the image is left out.
  const std::string newer = playlist("Weekly Pack", hashes, sync).dump();
  EXPECT_EQ(upload(newer).body["file"], "Weekly Pack.bplist");
  EXPECT_EQ(read(folder() / "Weekly Pack.bplist"), newer);
  // Same title but another sync address, so it must not overwrite the first. Its one song,
  // `hashes[1]`, is installed.
  const Reply other = upload(playlist("Weekly Pack", {hashes[1]}, sync + "?other").dump());
  EXPECT_EQ(other.body["file"], "Weekly Pack (2).bplist");
  const Reply both = list();
  ASSERT_EQ(both.body.size(), 2u);
  for (const json& p : both.body) {
    // The expectation is picked by file name, so the order of the two entries does not matter.
    const bool first = p["file"] == "Weekly Pack.bplist";
    EXPECT_EQ(p["songs"], first ? 9 : 1);
    EXPECT_EQ(p["installed"], first ? 6 : 1);
    EXPECT_EQ(p["hasImage"], false);
  }
  // The newer copy has no image, so the old one must not be served from anything remembered.
  EXPECT_EQ(get("Weekly Pack.bplist", "/image").status, 404);

  // Removal takes the playlist only; its maps stay.
  const auto maps_before = s.service.request("GET", "/api/maps").body["maps"].size();
  EXPECT_EQ(remove("Weekly Pack.bplist").status, 200);
  EXPECT_EQ(remove("Weekly Pack.bplist").status, 404);
  EXPECT_EQ(folder_files(), std::set<std::string>{"Weekly Pack (2).bplist"});
  EXPECT_EQ(s.service.request("GET", "/api/maps").body["maps"].size(), maps_before);
  EXPECT_EQ(list().body.size(), 1u);
}

TEST_F(Playlists, APlaylistMadeFromInstalledMapsCanBeDownloaded) {
  const std::string a = place_map(0), b = place_map(1);
  const Reply r = post_json({{"title", "My ../../Favourites"},
                             {"author", "Me"},
                             {"songs", {{{"hash", a}, {"key", "ff1"}}, {{"hash", b}}}}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // Only the slashes go: "../../" becomes four dots. The title inside the file keeps them, as
  // checked below.
  EXPECT_EQ(r.body["file"], "My ....Favourites.bplist");
  EXPECT_EQ(r.body["missing"], 0);
  // Uses the client directly because `Reply` does not keep the Content-Disposition header.
  const auto d = client().Get("/api/playlists/" + url_encode(r.body["file"]));
  ASSERT_TRUE(d);
  ASSERT_EQ(d->status, 200);
  // The client gives header values with their percent-escapes decoded.
  EXPECT_EQ(d->get_header_value("Content-Disposition"),
            "attachment; filename=\"My ....Favourites.bplist\"; "
            "filename*=UTF-8''My ....Favourites.bplist");
  const json file = json::parse(d->body);
  EXPECT_EQ(file["playlistTitle"], "My ../../Favourites");
  EXPECT_EQ(file["playlistAuthor"], "Me");
  ASSERT_EQ(file["songs"].size(), 2u);
  EXPECT_EQ(file["songs"][0]["hash"], a);
  EXPECT_EQ(file["songs"][0]["key"], "ff1");
  // The names come from the installed maps.
  EXPECT_EQ(file["songs"][0]["songName"], "Song 0");
  EXPECT_EQ(file["songs"][1]["songName"], "Song 1");
  // The second song was posted without a key, and none is made up for it.
  EXPECT_FALSE(file["songs"][1].contains("key"));

  // In turn: a title of spaces only, a hash that is not hex, no songs, no title. A bad hash is
  // refused here, whereas an uploaded file with one is accepted and the song counted as unknown.
  for (const json& bad : {json{{"title", " "}, {"songs", json::array()}},
                          json{{"title", "T"}, {"songs", {{{"hash", "../x"}}}}},
                          json{{"title", "T"}}, json{{"songs", json::array()}}}) {
    const Reply refused = post_json(bad);
    EXPECT_EQ(refused.status, 400) << bad;
    EXPECT_EQ(refused.body["error_code"], "bad_playlist") << bad;
  }
}

TEST_F(Playlists, BadInputIsRefusedAndLeavesNothingBehind) {
  std::string huge = R"({"playlistTitle":"Huge","songs":[)";
  // The comma goes before every song but the first, which keeps the text valid JSON; the refusal
  // is then for the number of songs, not the syntax.
  for (int i = 0; i < 100'000; ++i) huge += std::string(i ? "," : "") + R"({"hash":"x"})";
  huge += "]}";
  // 10 << 20 is 10,485,760 base64 characters, which decode to 7.5 MiB.
  const std::string big_image = R"({"playlistTitle":"Big","image":"data:image/png;base64,)" +
                                std::string(10 << 20, 'A') + R"(","songs":[]})";
  const struct {
    const char* what;
    std::string file;
    int status;
    const char* code;
  } cases[] = {
      {"invalid JSON", "{\"playlistTitle\": ", 400, "bad_playlist"},
      {"an Info.dat, not a playlist", R"({"_songName":"x"})", 400, "bad_playlist"},
      {"100,000 songs", huge, 400, "bad_playlist"},
      {"a 10 MiB image", big_image, 400, "bad_playlist"},
  };
  // Taken before the first bad request and compared after the last, so one check covers them all.
  const auto before = sdcard_files();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply r = upload(c.file);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body["error_code"], c.code) << r.raw.substr(0, 300);
  }
  // The map site's name in the path does not make up for a wrong host, plain http is refused even
  // for the right host, and the address must be a string.
  for (const json& request :
       {json{{"url", "https://evil.example/beatsaver.com.bplist"}},
        json{{"url", "http://api.beatsaver.com/p.bplist"}}, json{{"url", 5}}}) {
    const Reply r = post_json(request);
    EXPECT_EQ(r.status, 400) << request;
    EXPECT_EQ(r.body["error_code"], "bad_url") << request;
  }
  // Without "url" the object is judged as a playlist, hence bad_playlist and not bad_url.
  EXPECT_EQ(post_json({{"no", "such"}}).body["error_code"], "bad_playlist");
  EXPECT_EQ(to_reply(client().Post("/api/playlists", "[1]", "application/json")).status, 400);
  // A form without the playlist field.
  httplib::MultipartFormDataItems other{{"map", "{}", "x.bplist", "application/json"}};
  EXPECT_EQ(to_reply(client().Post("/api/playlists", other)).body["error_code"], "bad_playlist");
  EXPECT_EQ(sdcard_files(), before);

  // Path characters in hashes and title: kept as unknown entries, a safe name in the folder.
  json odd = playlist("../../x", {absent_hash(1)});
  odd["songs"].push_back({{"hash", "../../../../sdcard/pwned000000000000000000000000"}});
  odd["songs"].push_back({{"levelid", "custom_level_../../y"}});
  const Reply r = upload(odd.dump());
  ASSERT_EQ(r.status, 200) << r.raw;
  // Without slashes the title is "....x", and here the leading dots are gone too, as they would
  // make a hidden file. The dots inside "My ....Favourites" stay.
  EXPECT_EQ(r.body["file"], "x.bplist");
  // The two unknown entries are the malformed hash and the song with only a levelid. They are not
  // counted as missing; that is the one well-formed absent hash.
  EXPECT_EQ(r.body["unknown"], 2);
  EXPECT_EQ(r.body["missing"], 1);
  EXPECT_TRUE(r.body["songs"][1]["hash"].is_null());
  // Taking away the earlier files leaves just what this upload wrote anywhere on the sdcard, so a
  // file outside the playlists folder would show.
  auto after = sdcard_files();
  for (const auto& f : before) after.erase(f);
  EXPECT_EQ(after, std::set<std::string>{
                       "ModData/com.beatgames.beatsaber/Mods/PlaylistManager/Playlists/x.bplist"});

  // Names in the address that are no playlist file of the folder.
  for (const std::string name : {"..%2F..%2Fx.bplist", ".hidden.bplist", "x.txt", "%2E%2E"}) {
    // These names are already percent-encoded, so they skip `get()` and `remove()`, which would
    // encode the percent signs again. Any 4xx status will do.
    EXPECT_EQ(s.service.request("DELETE", "/api/playlists/" + name).status / 100, 4) << name;
    EXPECT_EQ(s.service.request("GET", "/api/playlists/" + name).status / 100, 4) << name;
  }
  // The first name above ends in x.bplist, so a server that used only the last part of the path
  // would have deleted this file.
  EXPECT_TRUE(fs::exists(folder() / "x.bplist"));
}

TEST_F(Playlists, AListingReadsAgainOnlyTheFilesThatChanged) {
  const std::string hash = place_map(0);
  for (int i = 0; i < 3; ++i) {
    write(folder() / ("P" + std::to_string(i) + ".bplist"),
          playlist("P" + std::to_string(i), {hash}).dump());
  }
  write(folder() / "broken.json", "{not json");
  write(folder() / ".hidden.bplist", playlist("Hidden", {}).dump());
  write(folder() / "notes.txt", "not a playlist");
  const Reply first = list();
  ASSERT_EQ(first.status, 200) << first.raw;
  // P0 to P2 and broken.json. The dot file and the .txt file are left out, while the unreadable
  // playlist is listed with an error.
  ASSERT_EQ(first.body.size(), 4u);
  EXPECT_EQ(first.body[0]["file"], "P0.bplist");
  EXPECT_EQ(first.body[0]["installed"], 1);
  EXPECT_EQ(first.body[3]["file"], "broken.json");
  EXPECT_EQ(first.body[3]["songs"], 0);
  EXPECT_NE(first.body[3]["error"].get<std::string>().find("not valid JSON"), std::string::npos);

  // Counts the sync sessions opened since the headset started, one per matching log line. The log
  // only grows, so compare differences, not totals.
  const auto syncs = [&] {
    size_t n = 0;
    std::istringstream in(s.headset->log());
    for (std::string line; std::getline(in, line);) {
      n += line.rfind("fakeheadset: open sync:", 0) == 0;
    }
    return n;
  };
  // Taken after the first listing, whose own reads must not count.
  const size_t before = syncs();
  EXPECT_TRUE(list().body == first.body);
  EXPECT_EQ(syncs(), before) << "nothing changed, yet files were read again";

  // The longer title and the second song change the file's size as well as its time.
  write(folder() / "P1.bplist", playlist("P1 renamed", {hash, absent_hash(1)}).dump());
  const Reply changed = list();
  EXPECT_EQ(changed.body[1]["title"], "P1 renamed");
  EXPECT_EQ(changed.body[1]["songs"], 2);
  EXPECT_EQ(syncs(), before + 1) << "one script copied for the one file that changed";
}

// The headset refuses the file: the reply says so, the playlist already there stays whole and
// no staging file is left in the folder.
class RefusedPlaylists : public Playlists {
 protected:
  // The options are given by position, so they must follow the order of the fields in
  // HeadsetOptions. The pattern matches the staging name and not the final .bplist name.
  RefusedPlaylists()
      : Playlists(HeadsetOptions{"ready", true, "Quest 3", {"--refuse", "*.part"}}) {}
};

TEST_F(RefusedPlaylists, AFailedWriteLeavesTheOldFileAndNoHalfWrittenOne) {
  // Written on the host's disk, so the refusal does not touch it. The upload below has the same
  // title and sync address, which makes it a replacement of this file and not a "Pack (2)".
  write(folder() / "Pack.bplist", playlist("Pack", {absent_hash(1)}, "https://x.test/1").dump());
  const std::string old = read(folder() / "Pack.bplist");
  const Reply r = upload(playlist("Pack", {absent_hash(2)}, "https://x.test/1").dump());
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body["error_code"], "write_failed");
  EXPECT_EQ(read(folder() / "Pack.bplist"), old);
  EXPECT_EQ(folder_files(), std::set<std::string>{"Pack.bplist"});
}

// A playlist by its address on the map site (here the fake one that VXP_MAP_SITE names): written
// as it came; the site's 404 and an address elsewhere are refused, the latter never fetched.
TEST(PlaylistsByAddress, AreFetchedFromTheMapSiteOnly) {
  // Declared before the Session, so the site is still answering until the service is gone.
  vxp::testing::FakeSite site;
  ::setenv("VXP_MAP_SITE", site.base().c_str(), 1);
  // A destructor clears the variable even when an ASSERT leaves the test early, so later tests in
  // this process do not inherit it.
  struct Unset {
    ~Unset() { ::unsetenv("VXP_MAP_SITE"); }
  } unset;
  // Built after the variable is set, so the service has the fake site's address from its start.
  Session s;
  s.make_headset_dir(CUSTOM_LEVELS);
  const std::string file =
      json({{"playlistTitle", "From the site"}, {"songs", {{{"hash", absent_hash(7)}}}}}).dump();
  site.set("/playlists/id/12/download/list.bplist", {200, file, "application/json"});
  site.set("/playlists/id/13/download/gone.bplist", {404, "{}", "application/json"});
  const auto post = [&](const std::string& url) {
    httplib::Client c("127.0.0.1", s.service.port());
    return to_reply(c.Post("/api/playlists", json({{"url", url}}).dump(), "application/json"));
  };

  const Reply added = post(site.base() + "/playlists/id/12/download/list.bplist");
  ASSERT_EQ(added.status, 200) << added.raw;
  EXPECT_EQ(added.body["title"], "From the site");
  EXPECT_EQ(added.body["missing"], 1);
  // The file name is taken from the reply; what matters here is that the bytes match those the
  // site served.
  EXPECT_EQ(read(s.headset->host(PLAYLISTS) / added.body["file"].get<std::string>()), file);

  const Reply gone = post(site.base() + "/playlists/id/13/download/gone.bplist");
  // The site's 404 comes back as 502, since the failure is the site's and not a missing route of
  // this server.
  EXPECT_EQ(gone.status, 502) << gone.raw;
  EXPECT_EQ(gone.body["error_code"], "fetch_failed");

  // Another port of the same host is another address: refused, and nothing asked of it.
  vxp::testing::FakeSite other;
  // A valid playlist waits there, so a fetch would have succeeded; the refusal can only come from
  // the address.
  other.set("/list.bplist", {200, file, "application/json"});
  const Reply elsewhere = post(other.base() + "/list.bplist");
  EXPECT_EQ(elsewhere.status, 400);
  EXPECT_EQ(elsewhere.body["error_code"], "bad_url");
  EXPECT_TRUE(other.requests().empty());
}

}  // namespace
}  // namespace vxp::e2e
