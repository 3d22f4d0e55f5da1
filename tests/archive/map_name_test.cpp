/*
 * Tables of inputs and expected names pin down how a map's name is cleaned and how one is derived
 * from a file name. The first two tests call `clean_name` directly; the third goes through
 * `name_from_file`, whose expected results show the same removal, trimming and `CustomMap`
 * fallback applied after the folder and extension are dropped. Expectations are byte strings, so
 * lengths count UTF-8 bytes, not characters.
 */
#include "archive/map_name.h"

#include <gtest/gtest.h>

#include <string>

namespace vxp {
namespace {

struct CleanCase {
  std::string in, out;
};

TEST(CleanName, RemovesTrimsAndFallsBack) {
  // The NUL case passes its length of 6, since a plain literal would end at the NUL. The
  // control-character case is split in two because `\x1F` would otherwise take the following `a`
  // as another hex digit.
  const CleanCase cases[] = {
      {"Song: Remix?", "Song Remix"},
      {" .My Map. ", "My Map"},
      {"a..b", "a..b"},
      {"a / b", "a  b"},
      {". $x", "x"},  // removal bares the space, which is then trimmed
      {"tab\t", "tab"},
      {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},
      {"it's", "it's"},
      {"100%", "100%"},
      {"#1 (Expert+)", "#1 (Expert+)"},
      {"del\x7F", "del\x7F"},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},
      {"c1\xC2\x85", "c1\xC2\x85"},  // U+0085 stays: only ASCII controls go
      {"a\"b$c*d/e:f<g>h?i\\j`k|l", "abcdefghijkl"},
      {std::string("nul\0in", 6), "nulin"},
      {"\x01\x1F"
       "a\r\nb",
       "ab"},
      {"", "CustomMap"},
      {".", "CustomMap"},
      {"..", "CustomMap"},
      {"...", "CustomMap"},
      {"$$", "CustomMap"},
      {" . ?* .", "CustomMap"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_name(c.in), c.out) << "input: " << c.in;
}

// The headset takes names of at most 255 bytes: a longer one is cut there, never inside a
// character, and what the cut bares at the end is trimmed like any other end.
TEST(CleanName, CutsLongNamesToTheHeadsetsLimit) {
  const std::string cjk = "\xE6\x9B\xB2";  // U+66F2, three bytes
  std::string ninety_cjk;
  for (int i = 0; i < 90; ++i) ninety_cjk += cjk;
  std::string eighty_five_cjk;
  for (int i = 0; i < 85; ++i) eighty_five_cjk += cjk;
  // With a leading `a`, 84 characters end at byte 253 and an 85th would need 256, hence the
  // `substr` to 252. In the `yyyy` case the first 255 bytes end in " . ", which is trimmed back to
  // 252.
  const CleanCase cases[] = {
      {std::string(255, 'x'), std::string(255, 'x')},
      {std::string(300, 'x'), std::string(255, 'x')},
      {ninety_cjk, eighty_five_cjk},  // 270 bytes: 85 whole characters fit
      {"a" + ninety_cjk, "a" + std::string(eighty_five_cjk.substr(0, 252))},
      {std::string(252, 'x') + " . .yyyy", std::string(252, 'x')},
      {" ." + std::string(300, 'x'), std::string(255, 'x')},  // trimmed before the cut
  };
  for (const auto& c : cases) {
    const std::string out = clean_name(c.in);
    EXPECT_EQ(out, c.out) << "input of " << c.in.size() << " bytes";
    EXPECT_LE(out.size(), MAX_NAME_BYTES);
  }
}

struct FileNameCase {
  std::string file_name, posix, windows;
};

TEST(NameFromFile, LastComponentLastExtensionThenCleaned) {
  // Leading dots do not start an extension: `.zip` stays whole and is trimmed to `zip`, while "
  // .zip" loses its extension and leaves a lone space, so the fallback applies. On POSIX a
  // backslash or drive colon is part of the name and merely removed, giving `Cmapssong`.
  const FileNameCase cases[] = {
      {"song.zip", "song", "song"},
      {"song.ZIP", "song", "song"},
      {"My.Song.Remix.zip", "My.Song.Remix", "My.Song.Remix"},
      {"song.tar.zip", "song.tar", "song.tar"},
      {"My Song .zip", "My Song", "My Song"},
      {".a.zip", "a", "a"},
      {".zip", "zip", "zip"},
      {"..zip", "zip", "zip"},
      {"....zip", "zip", "zip"},
      {".ZIP", "ZIP", "ZIP"},
      {".zip.zip", "zip", "zip"},
      {" .zip", "CustomMap", "CustomMap"},
      {"?.zip", "CustomMap", "CustomMap"},
      {"$$.zip", "CustomMap", "CustomMap"},
      {"noext", "noext", "noext"},
      {"a/b/song.zip", "song", "song"},
      {"maps\\song.zip", "mapssong", "song"},
      {"C:\\maps\\song.zip", "Cmapssong", "song"},
      {"C:song.zip", "Csong", "song"},
      {"dir/", "CustomMap", "CustomMap"},
      {"/tmp/vxpush-1/map.zip", "map", "map"},
  };
  for (const auto& c : cases) {
    // The flag selects the path rules, so both sets are tested whatever system runs the test.
    EXPECT_EQ(name_from_file(c.file_name, false), c.posix) << "POSIX: " << c.file_name;
    EXPECT_EQ(name_from_file(c.file_name, true), c.windows) << "Windows: " << c.file_name;
  }
}

}  // namespace
}  // namespace vxp
