// The headset's playlist folder: reading its scan, the names it lists, and the name a new
// playlist is given beside the ones there.
#include "headset/playlist_folder.h"

#include <gtest/gtest.h>

#include "headset/map_list.h"
#include "library/playlist_shelf.h"

namespace vxp {
namespace {

// The scan text is a marker line, one "size time ./name" line per file, and the marker with "
// end". The name runs to the end of the line, so spaces, quotes and "$(x)" stay part of it. Of the
// eight lines between the markers three survive, in the order listed.
TEST(PlaylistScan, PlaylistFilesOnlyAndOnlyWhole) {
  const std::string out =
      "M\n"
      "120 1700000000 ./Zed.bplist\n"
      "7 1700000001 ./a list.JSON\n"
      "9 1700000002 ./.vexmoor-push-1-2.part\n"
      "9 1700000002 ./notes.txt\n"
      "x 1700000002 ./Bad.bplist\n"
      "not a line\n"
      "5 1700000003 ./it's $(x).bplist\n"
      "M end\n";
  const auto files = parse_playlist_scan(out, "M");
  const std::vector<PlaylistFile> want = {{"Zed.bplist", 120, 1700000000},
                                          {"a list.JSON", 7, 1700000001},
                                          {"it's $(x).bplist", 5, 1700000003}};
  EXPECT_EQ(files, want);
  // Output before the marker is skipped, and a folder with nothing in it is a valid, empty result.
  EXPECT_TRUE(parse_playlist_scan("mkdir noise\nM\nM end\n", "M").empty());
  // Without the end marker the listing may have been cut short, so it throws instead of passing
  // for a shorter folder.
  EXPECT_THROW(parse_playlist_scan("M\n120 1700000000 ./Zed.bplist\n", "M"), ScanError);
  EXPECT_THROW(parse_playlist_scan("", "M"), ScanError);
}

TEST(PlaylistScan, NamesTheListingShows) {
  for (const char* yes : {"a.bplist", "A.BPLIST", "x.json", "Ünï 曲 (2).bplist"}) {
    EXPECT_TRUE(playlist_file_name(yes)) << yes;
  }
  // The bare "bplist" has no dot before it and so no extension. Both kinds of slash and a line
  // break are refused anywhere in a name.
  for (const char* no : {"", ".hidden.bplist", "a/b.bplist", "..", "../x.bplist", "a.txt", "bplist",
                         "a\nb.bplist", "a\\b.json"}) {
    EXPECT_FALSE(playlist_file_name(no)) << no;
  }
  // 250 letters and the 7 of ".bplist" make 257, which is too long.
  EXPECT_FALSE(playlist_file_name(std::string(250, 'a') + ".bplist"));
}

// The size and time are fixed at 1, since the cases differ only in file name, title, syncURL and
// song hashes.
ShelvedPlaylist shelved(const std::string& file, const std::string& title,
                        const std::string& sync_url, std::vector<std::string> hashes = {}) {
  Playlist p;
  p.title = title;
  p.sync_url = sync_url;
  for (auto& h : hashes) p.songs.push_back({h, "", "", ""});
  return {{file, 1, 1}, p, {}};
}

// A syncURL match decides first, whatever the title. Without a syncURL, title and songs must both
// match. Otherwise the title becomes a new name, numbered from (2) while taken: for "Pack" with id
// 3, "Pack.bplist" and "pack (2).bplist" are both held, which leaves "Pack (3).bplist".
TEST(PlaylistFileFor, ReplacesTheSamePlaylistElseAFreeSafeName) {
  const std::vector<ShelvedPlaylist> shelf = {
      shelved("Pack.bplist", "Pack", "https://api.beatsaver.com/playlists/id/1/download"),
      shelved("pack (2).bplist", "Pack", "https://api.beatsaver.com/playlists/id/2/download"),
      shelved("Mine.bplist", "Mine", "", {"A", "B"}),
      shelved("Renamed by hand.bplist", "Old title", "https://example.test/9"),
      {{"broken.bplist", 1, 1}, std::nullopt, "not valid JSON"},
  };
  const struct {
    const char* what;
    std::string title, sync_url;
    std::vector<std::string> hashes;
    std::string name;
  } cases[] = {
      {"same syncURL: replaced",
       "Pack",
       "https://api.beatsaver.com/playlists/id/1/download",
       {},
       "Pack.bplist"},
      {"same syncURL, title changed: the same file",
       "Newer",
       "https://example.test/9",
       {},
       "Renamed by hand.bplist"},
      {"another syncURL: a free name, letter case ignored",
       "Pack",
       "https://api.beatsaver.com/playlists/id/3/download",
       {},
       "Pack (3).bplist"},
      {"no syncURL, same title and songs: replaced", "Mine", "", {"A", "B"}, "Mine.bplist"},
      {"no syncURL, other songs: a free name", "Mine", "", {"A"}, "Mine (2).bplist"},
      {"a path as title", "../../x", "", {}, "x.bplist"},
      {"nothing to keep", "../..//", "", {}, "Playlist.bplist"},
      {"a file that is no playlist holds its name", "broken", "", {}, "broken (2).bplist"},
      {"a long title", std::string(300, 'L'), "", {}, std::string(200, 'L') + ".bplist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Playlist p = *shelved("", c.title, c.sync_url, c.hashes).playlist;
    const std::string name = playlist_file_for(p, shelf);
    EXPECT_EQ(name, c.name);
    // The chosen name must also pass the listing's own check, or the next scan would leave out the
    // file just written.
    EXPECT_TRUE(playlist_file_name(name));
  }
}

}  // namespace
}  // namespace vxp
