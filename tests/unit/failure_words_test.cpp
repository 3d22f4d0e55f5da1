// Reading adb's and the headset shell's failure words: a lost headset is told apart from a
// refusal, and the cause shown to the user never carries a path.
#include "headset/failure_words.h"

#include <gtest/gtest.h>

namespace vxp {
namespace {

TEST(FailureWords, LostHeadsetsAndPlainCauses) {
  const std::string staged =
      "'/sdcard/ModData/com.beatgames.beatsaber/Mods/SongCore/.vexmoor-push-41/song.egg'";
  struct Case {
    std::string words;
    bool lost;
    std::optional<std::string> cause;
  } cases[] = {
      // The cable pulled during a push, and the forms adb gives a device that is gone.
      {"adb: error: failed to copy 'song.egg' to " + staged + ": couldn't read from device", true,
       "couldn't read from device"},
      {"adb: error: failed to read copy response", true, "failed to read copy response"},
      {"adb: error: device offline", true, "device offline"},
      {"error: device offline", true, "device offline"},
      {"error: no devices/emulators found", true, std::nullopt},
      {"error: device '1WMHH0' not found", true, std::nullopt},
      {"error: closed", true, "closed"},
      {"error: protocol fault (couldn't read status): Connection reset by peer", true,
       "Connection reset by peer"},
      // The headset refused: its cause without the paths before it.
      {"adb: error: failed to copy 'song.egg' to " + staged +
           ": remote couldn't create file: Permission denied",
       false, "Permission denied"},
      {"adb: error: failed to copy 'song.egg' to " + staged +
           ": remote write failed: No space left on device\nsong.egg: 0 files pushed",
       false, "No space left on device"},
      {"mv: cannot move '/sdcard/x/.vexmoor-push-41' to '/sdcard/x/Song': Read-only file system",
       false, "Read-only file system"},
      // A progress line before the error line; words whose end names a path or a quoted name.
      {"[ 10%] /sdcard/x\nadb: error: failed to copy 'a'", false, std::nullopt},
      {"mv: cannot stat '/sdcard/x/.vexmoor-push-41'", false, std::nullopt},
      {"rm: /sdcard/x/.vexmoor-push-41: Permission denied: /sdcard/x", false, std::nullopt},
      {"", false, std::nullopt},
      {"something odd happened", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(tells_of_lost_headset(c.words), c.lost);
    EXPECT_EQ(plain_cause(c.words), c.cause);
  }
}

}  // namespace
}  // namespace vxp
