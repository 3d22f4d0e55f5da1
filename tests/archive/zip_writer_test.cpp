// The backup zip writer and reader: members pulled in order and stored byte for byte (names
// that are not UTF-8 too), a member that fails or lies about its size leaving no file, and a
// full disk (a small tmpfs in a mount namespace of the test's own) a clear error with nothing
// left beside it.
#include "archive/zip_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "archive/zip_members.h"
#include "base/temp_folder.h"

namespace vxp {
namespace {

namespace fs = std::filesystem;

// A member whose bytes come from `text`, in pieces of at most `piece` bytes.
ZipMember text_member(const std::string& name, std::shared_ptr<std::string> text,
                      size_t piece = 7) {
  auto at = std::make_shared<size_t>(0);
  return {name, text->size(), 0, [at] { *at = 0; },
          [text, at, piece](char* buf, size_t n) {
            const size_t take = std::min({n, piece, text->size() - *at});
            std::memcpy(buf, text->data() + *at, take);
            *at += take;
            return take;
          }};
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  return out;
}

TEST(ZipWriter, MembersArriveInOrderStoredAndByteForByte) {
  TempFolder dir("vxp-zipw-");
  const std::vector<std::pair<std::string, std::string>> files = {
      {"manifest.json", "{}"},
      {"maps/Caf\xe9/Info.dat", std::string(100000, 'x')},
      {"maps/-rf Song/song.egg", std::string("\0\1\2bytes", 8)},
      {"playlists/empty.bplist", ""}};
  std::vector<ZipMember> members;
  std::vector<std::string> opened;
  for (const auto& [name, text] : files) {
    ZipMember m = text_member(name, std::make_shared<std::string>(text));
    auto open = m.open;
    m.open = [&opened, open, name = name] {
      opened.push_back(name);
      open();
    };
    members.push_back(std::move(m));
  }
  write_zip(dir.path() / "b.zip", members);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"b.zip"});

  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.first);
  EXPECT_EQ(opened, names);  // each pulled once, in order
  ZipMembers z(dir.path() / "b.zip");
  ASSERT_EQ(z.count(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(z.name(i), files[i].first);
    EXPECT_EQ(z.read(i, 1 << 20), files[i].second) << files[i].first;
  }
  zip_t* za = zip_open((dir.path() / "b.zip").c_str(), ZIP_RDONLY, nullptr);
  ASSERT_NE(za, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat_index(za, 1, 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
  EXPECT_EQ(st.comp_size, st.size);
  zip_discard(za);

  // Chosen members copied into an archive of their own, under new names.
  z.copy_to(dir.path() / "one.zip", {{1, "Info.dat"}, {2, "song.egg"}});
  ZipMembers one(dir.path() / "one.zip");
  ASSERT_EQ(one.count(), 2u);
  EXPECT_EQ(one.name(0), "Info.dat");
  EXPECT_EQ(one.read("song.egg", 100), files[2].second);
}

TEST(ZipWriter, AMemberThatFailsOrMisstatesItsSizeLeavesNoFile) {
  struct Case {
    const char* what;
    std::function<ZipMember()> member;
  };
  const std::vector<Case> cases = {
      {"throws",
       [] {
         return ZipMember{"a", 10, 0, {}, [](char*, size_t) -> size_t {
                            throw std::runtime_error("the link broke");
                          }};
       }},
      {"shorter",
       [] {
         ZipMember m = text_member("a", std::make_shared<std::string>("abc"));
         m.size = 10;
         return m;
       }},
      {"longer",
       [] {
         ZipMember m = text_member("a", std::make_shared<std::string>("abcdef"));
         m.size = 3;
         return m;
       }},
  };
  for (const auto& c : cases) {
    TempFolder dir("vxp-zipw-");
    EXPECT_ANY_THROW(
        write_zip(dir.path() / "b.zip",
                  {text_member("first", std::make_shared<std::string>("ok")), c.member()}))
        << c.what;
    EXPECT_TRUE(entries(dir.path()).empty()) << c.what;
  }
}

// In a child of its own user and mount namespace, a 1 MiB tmpfs over `dir` and a 3 MB backup
// written into it: 0 when that is a full-disk error with nothing left, 77 when the system
// allows no such namespace.
int full_disk_child(const fs::path& dir) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return 77;
  auto put = [](const char* file, const std::string& text) { std::ofstream(file) << text; };
  put("/proc/self/setgroups", "deny");
  put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
  put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") != 0) return 77;
  try {
    write_zip(dir / "b.zip",
              {text_member("big", std::make_shared<std::string>(3'000'000, 'x'), 1 << 16)});
    return 1;
  } catch (const ZipWriteError& e) {
    if (!e.full) return 2;
  } catch (...) {
    return 3;
  }
  return fs::is_empty(dir) ? 0 : 4;
}

TEST(ZipWriter, AFullDiskIsAClearErrorAndLeavesNothing) {
  TempFolder dir("vxp-zipw-");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(full_disk_child(dir.path()));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user and mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written anyway, 2: not a full-disk error, "
                                       "3: another failure, 4: a file left";
}

}  // namespace
}  // namespace vxp
