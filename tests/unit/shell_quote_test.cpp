/*
 * Compares the quoted form of words with a table, then has a real shell read quoted words back, so
 * that both the exact text and its meaning to a shell are held fixed.
 */
#include "headset/shell_quote.h"

#include <gtest/gtest.h>

#include "headset/process.h"

namespace vxp {
namespace {

struct QuoteCase {
  std::string word, quoted;
};

TEST(Q, Table) {
  // Inside single quotes a shell has no escape, so an apostrophe closes them, stands in double
  // quotes and opens them again.
  const std::vector<QuoteCase> cases = {
      {"", "''"},
      {"abcXYZ019", "abcXYZ019"},
      {"_@%+=:,./-", "_@%+=:,./-"},
      {"/sdcard/ModData/com.beatgames.beatsaber/Mods/SongCore/.vexmoor-push-812",
       "/sdcard/ModData/com.beatgames.beatsaber/Mods/SongCore/.vexmoor-push-812"},
      {"a b", "'a b'"},
      {"It's Over", "'It'\"'\"'s Over'"},
      {"'", "''\"'\"''"},
      {"$HOME", "'$HOME'"},
      {"a\nb", "'a\nb'"},
      {"Café", "'Café'"},
      {"#1 (Expert+)", "'#1 (Expert+)'"},
      {"x;rm -rf /", "'x;rm -rf /'"},
  };
  for (const auto& c : cases) EXPECT_EQ(Q(c.word), c.quoted) << c.word;
}

TEST(Q, APosixShellReadsEveryQuotedWordBackUnchanged) {
  for (const std::string word :
       {"It's Over", "''", "a \"b\" $c `d` \\e", "*?[x]", "", "-n", "tab\there", "Café ☕"}) {
    // printf %s adds no newline, so the output must equal the word exactly.
    auto r =
        system_runner().run({"/bin/sh", "-c", "printf %s " + Q(word)}, std::chrono::seconds(5));
    EXPECT_EQ(r.std_out, word);
  }
}

}  // namespace
}  // namespace vxp
