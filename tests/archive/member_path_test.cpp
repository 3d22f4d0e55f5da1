#include "archive/member_path.h"

#include <gtest/gtest.h>

#include <string>

namespace vxp {
namespace {

// "-" marks a member that is not written at all.
struct Case {
  std::string stored, posix, windows;
};

std::string show(const std::optional<MemberPath>& p) {
  if (!p) return "-";
  return p->relative + (p->folder ? " [folder]" : "");
}

TEST(CleanMemberPath, EveryResultStaysBelowTheDestination) {
  const Case cases[] = {
      {"Map/Info.dat", "Map/Info.dat", "Map/Info.dat"},
      {"Map/", "Map [folder]", "Map [folder]"},
      {"../x", "x", "x"},
      {"../../etc/x", "etc/x", "etc/x"},
      {"/abs/x", "abs/x", "abs/x"},
      {"//abs//x", "abs/x", "abs/x"},
      {"a/../../b", "a/b", "a/b"},
      {"./a/./b", "a/b", "a/b"},
      {"a/..", "a", "a"},
      {"...", "...", "..."},  // a name of three dots is an ordinary name
      {"..\\x", "..\\x", "x"},
      {"a\\b\\", "a\\b\\", "a/b [folder]"},
      {"C:\\Windows\\x", "C:\\Windows\\x", "Windows/x"},
      {"C:x", "C:x", "x"},
      {"C:C:x", "C:C:x", "x"},
      {"/C:/x", "C:/x", "x"},
      {"\\\\server\\share\\x", "\\\\server\\share\\x", "server/share/x"},
      {"a/C:/x", "a/C:/x", "a/C:/x"},  // not at the start: an invalid name, not a drive
      {"/", "-", "-"},
      {"../", "-", "-"},
      {"..", "-", "-"},
      {"", "-", "-"},
      {"C:", "C:", "-"},
      {"C:\\", "C:\\", "-"},
      // Each component is cut to the 255 bytes a file system takes, never inside a character.
      {std::string(300, 'd') + "/Info.dat", std::string(255, 'd') + "/Info.dat",
       std::string(255, 'd') + "/Info.dat"},
      {std::string(254, 'd') + "\xC3\xA9\xC3\xA9/x", std::string(254, 'd') + "/x",
       std::string(254, 'd') + "/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(clean_member_path(c.stored, false)), c.posix) << "POSIX: " << c.stored;
    EXPECT_EQ(show(clean_member_path(c.stored, true)), c.windows) << "Windows: " << c.stored;
  }
}

}  // namespace
}  // namespace vxp
