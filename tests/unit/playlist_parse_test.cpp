// Reading playlist files in the shapes they come in (the map site's, other tools', old ones),
// their limits and images, and the file a new playlist is written as.
#include "library/playlist_parse.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vxp {
namespace {

using nlohmann::json;

// Both are 40 hex digits. H1 has lower-case letters and H2 has none, so the cases show that hashes
// come back in upper case.
const std::string H1 = "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678";
const std::string H2 = "FFEEDDCCBBAA99887766554433221100FFEEDDCC";
const std::string PNG_B64 = "iVBORw0KGgoAAAANSUhEUg==";
const std::string JPEG_B64 = "/9j/4AAQSkZJRgA=";
const std::string GIF_B64 = "R0lGODlhAQABAA==";

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char may hold.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// One file text and what must be read from it. The test loop indexes keys by the length of hashes,
// so a shorter keys list would be read past its end.
struct Shape {
  const char* what;
  std::string file;
  std::string title, author, sync_url;
  bool image;
  std::vector<std::string> hashes;  // in order; "" for an unknown entry
  std::vector<std::string> keys;    // as many as hashes
};

TEST(ParsePlaylist, ShapesAsTheyAreFound) {
  // The raw strings are closed and reopened around H1, H2 and the image constants to splice them
  // into the JSON. A field of the wrong type reads as if it were absent. A song without a usable
  // hash keeps its place with an empty one, and such entries are not merged as duplicates: the
  // "Odd" list keeps six entries, five of them unknown. A bad key is dropped without costing the
  // song its hash.
  const std::vector<Shape> shapes = {
      {"the map site's output: bare base64 JPEG, keys, syncURL",
       R"({"playlistTitle":"Ranked Pack","playlistAuthor":"BeatSaver","playlistDescription":"d",
           "image":")" +
           JPEG_B64 +
           R"(","customData":{"syncURL":"https://api.beatsaver.com/playlists/id/7/download"},
           "songs":[{"key":"1A2b3","hash":")" +
           H1 + R"(","songName":"One","levelAuthorName":"M"},
                    {"key":"ff","hash":")" +
           H2 + R"(","songName":"Two"}]})",
       "Ranked Pack",
       "BeatSaver",
       "https://api.beatsaver.com/playlists/id/7/download",
       true,
       {upper(H1), H2},
       {"1a2b3", "ff"}},
      {"a data: URI image (PNG)",
       R"({"playlistTitle":"P","image":"data:image/png;base64,)" + PNG_B64 + R"(","songs":[]})",
       "P",
       "",
       "",
       true,
       {},
       {}},
      {"a data: URI that claims PNG but holds a JPEG",
       R"({"playlistTitle":"P","image":"data:image/png;base64,)" + JPEG_B64 + R"(","songs":[]})",
       "P",
       "",
       "",
       true,
       {},
       {}},
      {"an image of another kind, and one that is no base64",
       R"({"playlistTitle":"G","image":")" + GIF_B64 + R"(","songs":[{"hash":")" + H1 + R"("}]})",
       "G",
       "",
       "",
       false,
       {upper(H1)},
       {""}},
      {"an image that is no base64",
       R"({"playlistTitle":"G","image":"data:image/png;base64,@@@","songs":[]})",
       "G",
       "",
       "",
       false,
       {},
       {}},
      {"missing fields: no title, author, image or custom data",
       R"({"songs":[{"hash":")" + H1 + R"("}]})",
       "",
       "",
       "",
       false,
       {upper(H1)},
       {""}},
      {"a title but no songs list", R"({"playlistTitle":"Empty"})", "Empty", "", "", false, {}, {}},
      {"legacy entries: levelid only, and fields of the wrong type",
       R"({"playlistTitle":7,"playlistAuthor":["x"],"customData":"no","songs":[
           {"levelid":"custom_level_)" +
           upper(H2) + R"(","songName":"Old"},
           {"hash":12,"key":99},
           {"levelid":"custom_level_short"}]})",
       "",
       "",
       "",
       false,
       {H2, "", ""},
       {"", "", ""}},
      {"hashes with path characters, bad keys and non-objects stay as unknown entries",
       R"({"playlistTitle":"Odd","songs":[
           {"hash":"../../../../sdcard/x0000000000000000000000000000"},
           {"hash":")" +
           H1.substr(0, 39) + R"(/"},
           {"hash":")" +
           H1 + R"(","key":"../1"},
           "just text", null, 5]})",
       "Odd",
       "",
       "",
       false,
       {"", "", upper(H1), "", "", ""},
       {"", "", "", "", "", ""}},
      {"duplicated hashes count once, in any letter case",
       R"({"playlistTitle":"Dup","songs":[{"hash":")" + H1 + R"("},{"hash":")" + upper(H1) +
           R"("},{"hash":")" + H2 + R"("},{"hash":")" + H1 + R"("}]})",
       "Dup",
       "",
       "",
       false,
       {upper(H1), H2},
       {"", ""}},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.what);
    const Playlist p = parse_playlist(s.file);
    EXPECT_EQ(p.title, s.title);
    EXPECT_EQ(p.author, s.author);
    EXPECT_EQ(p.sync_url, s.sync_url);
    EXPECT_EQ(p.has_image, s.image);
    // This has to stop the test on a mismatch, because the loop below indexes p.songs by the
    // expected count.
    ASSERT_EQ(p.songs.size(), s.hashes.size());
    size_t unknown = 0;
    for (size_t i = 0; i < s.hashes.size(); ++i) {
      EXPECT_EQ(p.songs[i].hash, s.hashes[i]) << i;
      EXPECT_EQ(p.songs[i].key, s.keys[i]) << i;
      // The bool adds 1 for each empty hash, giving the count that unknown() is held to below.
      unknown += s.hashes[i].empty();
    }
    EXPECT_EQ(p.unknown(), unknown);
  }
}

TEST(ParsePlaylist, TextsAreCutAsMapTextsAre) {
  // The limit is 256 bytes. The two-byte character takes up bytes 256 and 257, so a cut at exactly
  // 256 would leave half of it; the title ends at 255 instead.
  const std::string long_title = std::string(255, 'a') + "\xC3\xA9" + std::string(100, 'b');
  // The extra pair of braces around the song makes "songs" an array of one object. Without it the
  // value would be a plain object, which is refused as no list of songs.
  const json doc{{"playlistTitle", long_title},
                 {"songs", {{{"hash", H1}, {"songName", std::string(1000, 's')}}}}};
  const Playlist p = parse_playlist(doc.dump());
  EXPECT_EQ(p.title, std::string(255, 'a'));  // the two-byte character is not split
  // Plain ASCII has no character to split, so the 1000 letters are cut at the full 256.
  EXPECT_EQ(p.songs.at(0).name.size(), 256u);
}

TEST(ParsePlaylist, WhatIsNoPlaylistOrTooLarge) {
  // One entry over the limit. The comma goes before each entry but the first, which keeps the JSON
  // valid, so that only the count can be the reason for refusal.
  std::string many = R"({"playlistTitle":"Many","songs":[)";
  for (int i = 0; i < 5001; ++i) many += std::string(i ? "," : "") + "{}";
  many += "]}";
  std::string five_thousand = R"({"playlistTitle":"Most","songs":[)";
  for (int i = 0; i < 5000; ++i) five_thousand += std::string(i ? "," : "") + "{}";
  five_thousand += "]}";
  // The image text alone is as long as the limit, so the JSON around it takes the file over.
  const std::string big_image = R"({"playlistTitle":"Big","image":")" +
                                std::string(MAX_PLAYLIST_BYTES, 'A') + R"(","songs":[]})";
  const struct {
    std::string file;
    const char* reason;
  } cases[] = {
      {"{not json", "not valid JSON"},
      {"", "not valid JSON"},
      {"[1,2]", "not a JSON object"},
      {R"("text")", "not a JSON object"},
      {R"({"name":"a map's Info.dat perhaps"})", "no list of songs"},
      {R"({"playlistTitle":"T","songs":{"hash":"x"}})", "no list of songs"},
      {many, "more than 5,000 songs"},
      {big_image, "larger than 10 MiB"},
  };
  for (const auto& c : cases) {
    // Only the first 60 characters are shown, as one of these files is larger than 10 MiB.
    SCOPED_TRACE(c.file.substr(0, 60));
    try {
      parse_playlist(c.file);
      // Reached only when parse_playlist returned without throwing, which is itself the failure.
      ADD_FAILURE() << "read as a playlist";
    } catch (const PlaylistError& e) {
      // The reason need only occur within the message, so the wording around it may change.
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  // Exactly 5,000 is still accepted. The entries are empty objects, so unknown songs count towards
  // the limit too.
  EXPECT_EQ(parse_playlist(five_thousand).songs.size(), 5000u);
}

TEST(PlaylistImage, TheBytesOfEitherForm) {
  const auto bare = decode_playlist_image(JPEG_B64);
  ASSERT_TRUE(bare);
  // Bare base64 names no type, so the content type has to come from the decoded bytes.
  EXPECT_EQ(bare->content_type, "image/jpeg");
  EXPECT_EQ(bare->bytes.substr(0, 3), "\xFF\xD8\xFF");
  const auto uri = decode_playlist_image("data:image/png;base64," + PNG_B64);
  ASSERT_TRUE(uri);
  EXPECT_EQ(uri->content_type, "image/png");
  // 24 base64 characters stand for 18 bytes, less 2 for the two padding signs: 16.
  EXPECT_EQ(uri->bytes.size(), 16u);
  // In turn: empty text, a data: URI without ";base64", one without the comma that starts the
  // data, an image of another kind, and text that is no base64.
  for (const std::string& no : {std::string(), "data:image/png," + PNG_B64,
                                std::string("data:image/png;base64"), GIF_B64, std::string("%%")}) {
    EXPECT_FALSE(decode_playlist_image(no)) << no;
  }
  // playlist_image takes the whole file's text. Where parse_playlist throws on broken JSON, this
  // gives an empty result.
  EXPECT_FALSE(playlist_image("{not json"));
  EXPECT_TRUE(playlist_image(R"({"image":")" + PNG_B64 + R"("})"));
}

TEST(PlaylistFileText, ReadsBackAsWritten) {
  const std::vector<PlaylistSong> songs = {{upper(H1), "1a2b", "Song \"One\"", "Mapper"},
                                           {H2, "", "", ""}};
  // The title holds path characters on purpose: inside the file it is only text and must come back
  // unchanged. playlist_file_for is what strips them for a file name.
  const std::string text = playlist_file_text("My ../../ list", "Me", songs);
  const Playlist p = parse_playlist(text);
  EXPECT_EQ(p.title, "My ../../ list");
  EXPECT_EQ(p.author, "Me");
  ASSERT_EQ(p.songs.size(), 2u);
  EXPECT_EQ(p.songs[0].hash, upper(H1));
  EXPECT_EQ(p.songs[0].key, "1a2b");
  EXPECT_EQ(p.songs[0].name, "Song \"One\"");
  EXPECT_EQ(p.songs[0].mapper, "Mapper");
  EXPECT_EQ(p.songs[1].hash, H2);
  // An empty key is left out of the entry, not written as "". Parsing alone could not show this,
  // since both read back as an empty key.
  EXPECT_FALSE(json::parse(text)["songs"][1].contains("key"));
}

}  // namespace
}  // namespace vxp
