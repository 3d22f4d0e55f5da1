// What the unpacker writes, and how it refuses damaged, hostile and oversized archives.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "archive/extract_fs.h"
#include "archive/map_archive.h"
#include "archive/space_claims.h"
#include "archive/zip_extract.h"
#include "work_dir.h"
#include "zip_fixture.h"

namespace vxp {
namespace {

using fixture::Kind;
using fixture::Member;
namespace fs = std::filesystem;

const std::string INFO = R"({"_version":"2.0.0"})";

std::string noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// The failure of the MapError that `run` throws, or nothing when it returns.
std::optional<MapFailure> failure_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const MapError& e) {
    return e.failure;
  }
  return std::nullopt;
}

// Host file system with a configurable free space and a file that meets a full disk.
class TestFs : public ExtractFs {
 public:
  std::uintmax_t space = UINTMAX_MAX;
  std::uintmax_t size = 0;     // the file system's capacity: none, so no floor is kept
  std::string full_file;       // writes to a file of this name hit ENOSPC ...
  std::size_t full_after = 0;  // ... once it holds this many bytes
  std::atomic<int> writes_started{0};
  std::mutex lock;
  std::vector<fs::path> closed;

  std::uintmax_t free_space(const fs::path&) override { return space; }
  std::uintmax_t capacity(const fs::path&) override { return size; }
  void create_folders(const fs::path& folder) override {
    ++writes_started;
    host_fs().create_folders(folder);
  }
  std::unique_ptr<OutputFile> create_file(const fs::path& file) override {
    ++writes_started;
    return std::make_unique<File>(*this, file, host_fs().create_file(file));
  }

 private:
  class File : public OutputFile {
   public:
    File(TestFs& owner, fs::path path, std::unique_ptr<OutputFile> real)
        : owner_(owner), path_(std::move(path)), real_(std::move(real)) {}
    void write(const char* data, std::size_t size) override {
      if (path_.filename() == owner_.full_file) {
        const std::size_t room = owner_.full_after - held_;
        if (size > room) {
          real_->write(data, room);
          held_ += room;
          throw std::system_error(ENOSPC, std::generic_category(), "write");
        }
      }
      real_->write(data, size);
      held_ += size;
    }
    void close() override {
      real_->close();
      std::lock_guard<std::mutex> g(owner_.lock);
      owner_.closed.push_back(path_);
    }

   private:
    TestFs& owner_;
    fs::path path_;
    std::unique_ptr<OutputFile> real_;
    std::size_t held_ = 0;
  };
};

class Extract : public fixture::WorkDir {};

TEST_F(Extract, WritesEveryMemberByteForByte) {
  const std::vector<Member> members = {
      {"Map/", "", Kind::folder},
      {"Map/Info.dat", INFO, Kind::file, ZIP_CM_STORE},
      {"Map/song.egg", noise(3 << 20, 1), Kind::file, ZIP_CM_DEFLATE},  // several reads
      {"Map/Expert.dat", std::string(200000, 'n'), Kind::file, ZIP_CM_BZIP2},
      {"Map/empty.dat", "", Kind::file, ZIP_CM_STORE},
      {"Map/deep/er/cover.jpg", noise(70000, 2), Kind::file, ZIP_CM_STORE},
      {"Map/Caf\xC3\xA9 \xE2\x99\xAA.dat", "utf-8", Kind::file, ZIP_CM_DEFLATE},
      {"Map/only-a-folder/", "", Kind::folder},
  };
  fixture::write_zip(zip, members);
  const ExtractedMap got = extract_map(zip, dest, "x.zip");
  EXPECT_EQ(got.folder, dest / "Map");
  for (const Member& m : members) {
    const fs::path p = dest / fs::path(std::u8string(m.name.begin(), m.name.end()));
    if (m.kind == Kind::folder) {
      EXPECT_TRUE(fs::is_directory(p)) << m.name;
    } else {
      EXPECT_TRUE(fixture::read_bytes(p) == m.data) << m.name;
    }
  }
  EXPECT_EQ(tree(dest).size(), 10u);  // the 8 members and the folders deep/, deep/er/
}

TEST_F(Extract, ArchivesFromCommonTools) {
  // Info-ZIP writing to a pipe uses data descriptors; -fz forces ZIP64 records (only on a
  // seekable output: piped, Info-ZIP 3.0 writes a broken directory). libarchive's zip writer
  // uses data descriptors too.
  const fs::path src = root / "src";
  fs::create_directories(src / "My Map");
  const std::string song = noise(1 << 20, 3);
  fixture::write_bytes(src / "My Map" / "Info.dat", INFO);
  fixture::write_bytes(src / "My Map" / "song.egg", song);
  const std::vector<std::string> tools = {
      "cd '" + src.string() + "' && zip -q -r - 'My Map' | cat > '" + zip.string() + "'",
      "cd '" + src.string() + "' && zip -q -r -fz '" + zip.string() + "' 'My Map'",
      "cd '" + src.string() + "' && bsdtar --format zip -cf '" + zip.string() + "' 'My Map'",
  };
  for (const std::string& command : tools) {
    SCOPED_TRACE(command);
    fs::remove(zip);
    fs::remove_all(dest);
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "tool missing";
    const ExtractedMap got = extract_map(zip, dest, "x.zip");
    EXPECT_EQ(got.folder, dest / "My Map");
    EXPECT_EQ(got.name, "My Map");
    EXPECT_TRUE(fixture::read_bytes(got.folder / "song.egg") == song);
    EXPECT_EQ(fixture::read_bytes(got.folder / "Info.dat"), INFO);
  }
}

TEST_F(Extract, LastOfDuplicateNamesWins) {
  // libzip refuses to write two members of one name, so the second is renamed afterwards.
  fixture::write_zip(zip, {{"Info.dat", INFO}, {"a.txt", "first, longer"}, {"a.txX", "last"}});
  fixture::replace_bytes(zip, "a.txX", "a.txt");
  extract_map(zip, dest, "x.zip");
  EXPECT_EQ(fixture::read_bytes(dest / "a.txt"), "last");
}

TEST_F(Extract, MembersNeverLandOutsideTheDestination) {
  fixture::write_zip(zip, {{"Info.dat", INFO},
                           {"../escaped", "1"},
                           {"/tmp/absolute", "2"},
                           {"a/../../../up", "3"},
                           {"..\\back", "4"}});
  extract_map(zip, dest, "x.zip");
  const std::set<std::string> want = {"Info.dat", "escaped", "tmp/",    "tmp/absolute",
                                      "a/",       "a/up",    "..\\back"};
  EXPECT_EQ(tree(dest), want);
  std::set<std::string> outside = tree(root);
  for (const auto& p : tree(dest)) outside.erase("m/" + p);
  EXPECT_EQ(outside, (std::set<std::string>{"map.zip", "m/"}));
  EXPECT_EQ(fixture::read_bytes(dest / "a" / "up"), "3");
}

TEST_F(Extract, LinksAndSpecialFilesAreNeverCreated) {
  fixture::write_zip(zip, {{"Map/Info.dat", INFO},
                           {"Map/song.egg", "/etc/passwd", Kind::link},
                           {"Map/cover.jpg", "../../../../../etc/hostname", Kind::link},
                           {"Map/pipe", "", Kind::fifo},
                           {"Map/ok.dat", "fine"}});
  const ExtractedMap got = extract_map(zip, dest, "x.zip");
  EXPECT_EQ(got.folder, dest / "Map");
  EXPECT_EQ(tree(dest), (std::set<std::string>{"Map/", "Map/Info.dat", "Map/ok.dat"}));

  // A link is not the map file either.
  fs::remove_all(dest);
  fixture::write_zip(zip, {{"Info.dat", "/etc/passwd", Kind::link}, {"song.egg", "ogg"}});
  EXPECT_EQ(failure_of([&] { extract_map(zip, dest, "x.zip"); }), MapFailure::no_info);
  EXPECT_EQ(tree(dest), std::set<std::string>{"song.egg"});
}

struct DamagedCase {
  const char* what;
  std::function<void(const fs::path& zip)> make;
  bool nothing_written;
};

TEST_F(Extract, DamagedArchivesAreBadZip) {
  const std::string stored(5000, 'A');
  const std::vector<Member> good = {{"Info.dat", INFO}, {"big.dat", std::string(10000, 'z')}};
  const std::vector<DamagedCase> cases = {
      {"a text file named .zip",
       [](const fs::path& z) { fixture::write_bytes(z, "this is not an archive\n"); }, true},
      {"an empty file", [](const fs::path& z) { fixture::write_bytes(z, ""); }, true},
      {"a missing file", [](const fs::path&) {}, true},
      {"truncated",
       [&](const fs::path& z) {
         fixture::write_zip(z, good);
         const std::string b = fixture::read_bytes(z);
         fixture::write_bytes(z, b.substr(0, b.size() / 2));
       },
       true},
      {"CRC mismatch",
       [&](const fs::path& z) {
         fixture::write_zip(z, {{"Info.dat", INFO}, {"a.dat", stored, Kind::file, ZIP_CM_STORE}});
         fixture::replace_bytes(z, "AAAAAAAAAA", "AAAAAAAAAB");
       },
       false},
      {"yields more than declared",
       [&](const fs::path& z) {
         fixture::write_zip(z, good);
         fixture::set_declared_size(z, "big.dat", 9999);
       },
       false},
      {"yields less than declared",
       [&](const fs::path& z) {
         fixture::write_zip(z, good);
         fixture::set_declared_size(z, "big.dat", 10001);
       },
       false},
      {"two entries share one block of data",
       [&](const fs::path& z) {
         const std::string block(4000, 'q');
         fixture::write_zip(z, {{"Info.dat", INFO}, {"one.dat", block}, {"two.dat", block}});
         fixture::share_data(z, "two.dat", "one.dat");
       },
       true},
      {"encrypted member",
       [&](const fs::path& z) {
         fixture::write_zip(z, {{"Info.dat", INFO, Kind::file, ZIP_CM_DEFLATE, true}});
       },
       false},
      {"compression method that the reader lacks",
       [&](const fs::path& z) {
         fixture::write_zip(z, good);
         fixture::set_method(z, "big.dat", 14);  // LZMA
       },
       false},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(zip);
    fs::remove_all(dest);
    c.make(zip);
    EXPECT_EQ(failure_of([&] { extract_map(zip, dest, "x.zip"); }), MapFailure::bad_zip);
    if (c.nothing_written) {
      EXPECT_FALSE(fs::exists(dest));
    }
  }
}

TEST_F(Extract, ShortArchiveDeclaringHugeMemberStopsAtItsDeclaredSize) {
  // 4 MiB of zeros deflate to a few KiB; the member claims 100 bytes.
  fixture::write_zip(zip, {{"Info.dat", INFO}, {"bomb.dat", std::string(4 << 20, '\0')}});
  fixture::set_declared_size(zip, "bomb.dat", 100);
  EXPECT_EQ(failure_of([&] { extract_map(zip, dest, "x.zip"); }), MapFailure::bad_zip);
  EXPECT_LE(fs::file_size(dest / "bomb.dat"), 100u);
}

TEST_F(Extract, DeclaredSizesBeyondFreeSpaceWriteNothing) {
  const std::vector<Member> members = {{"Map/Info.dat", std::string(1000, 'i')},
                                       {"Map/song.egg", std::string(5000, 's')},
                                       {"Map/", "", Kind::folder}};
  fixture::write_zip(zip, members);
  {
    TestFs tfs;
    tfs.space = 5999;
    EXPECT_EQ(failure_of([&] { extract_map(zip, dest, "x.zip", tfs); }), MapFailure::host_full);
    EXPECT_EQ(tfs.writes_started.load(), 0);
    EXPECT_FALSE(fs::exists(dest));
  }
  {
    TestFs tfs;
    tfs.space = 6000;  // exactly enough
    EXPECT_EQ(extract_map(zip, dest, "x.zip", tfs).folder, dest / "Map");
  }
}

TEST_F(Extract, DiskFillingHalfwayKeepsWhatWasWritten) {
  // The member that meets the full disk is the smallest, so it is written last.
  std::vector<Member> members = {{"Map/Info.dat", INFO}};
  for (int i = 0; i < 6; ++i) {
    members.push_back({"Map/diff" + std::to_string(i) + ".dat", noise(100000 + i, 10 + i)});
  }
  fixture::write_zip(zip, members);
  TestFs tfs;
  tfs.full_file = "Info.dat";
  tfs.full_after = 5;
  EXPECT_EQ(failure_of([&] { extract_map(zip, dest, "x.zip", tfs); }), MapFailure::host_full);

  EXPECT_EQ(fixture::read_bytes(dest / "Map" / "Info.dat"), INFO.substr(0, 5));
  EXPECT_EQ(tfs.closed.size(), 6u);
  for (std::size_t i = 1; i < members.size(); ++i) {
    EXPECT_TRUE(fixture::read_bytes(dest / members[i].name) == members[i].data) << members[i].name;
  }
}

}  // namespace
}  // namespace vxp

namespace vxp {
namespace {

TEST_F(Extract, MacOsMetadataIsLeftOut) {
  fixture::write_zip(zip, {{"Map/Info.dat", INFO},
                           {"Map/.DS_Store", "finder"},
                           {".DS_Store", "finder"},
                           {"__MACOSX/", "", Kind::folder},
                           {"__MACOSX/Map/._Info.dat", "appledouble"},
                           {"__MACOSX/._Map", "appledouble"},
                           {"Map/__MACOSX.dat", "an ordinary file"}});
  EXPECT_EQ(extract_map(zip, dest, "x.zip").folder, dest / "Map");
  EXPECT_EQ(tree(dest), (std::set<std::string>{"Map/", "Map/Info.dat", "Map/__MACOSX.dat"}));
}

// An archive of many tiny members costs the unpacker memory and time per member; no map has
// that many, so it is refused before its directory is read, and nothing is written.
TEST_F(Extract, MoreMembersThanAnyMapHasIsBadZip) {
  std::vector<Member> members = {{"Info.dat", INFO}};
  for (std::uint64_t i = 0; i < MAX_MEMBERS; ++i) {
    members.push_back({"f" + std::to_string(i), "", Kind::file, ZIP_CM_STORE});
  }
  fixture::write_zip(zip, members);
  TestFs tfs;
  EXPECT_EQ(failure_of([&] { extract_map(zip, dest, "x.zip", tfs); }), MapFailure::bad_zip);
  EXPECT_EQ(tfs.writes_started.load(), 0);
}

// More than any upload could sensibly unpack to is a bomb, however much room the disk has.
TEST_F(Extract, DeclaredSizesOverTheUnpackCapWriteNothing) {
  fixture::write_zip(zip, {{"Info.dat", INFO}, {"big.dat", std::string(1000, 'b')}});
  fixture::set_declared_size(zip, "big.dat", static_cast<std::uint32_t>(MAX_UNPACKED_BYTES));
  TestFs tfs;
  EXPECT_EQ(failure_of([&] { extract_map(zip, dest, "x.zip", tfs); }), MapFailure::bad_zip);
  EXPECT_EQ(tfs.writes_started.load(), 0);
}

// The unpack leaves a floor of free space (5 % of the file system here) and counts what
// other unpacks under way have claimed, so two at once cannot both take the same bytes.
TEST_F(Extract, KeepsAFloorFreeAndCountsUnpacksUnderWay) {
  fixture::write_zip(
      zip, {{"Map/Info.dat", std::string(1000, 'i')}, {"Map/song.egg", std::string(5000, 's')}});
  struct Case {
    const char* why;
    std::uintmax_t space, other_claims;
    std::optional<MapFailure> failure;
  };
  for (const auto& c :
       std::vector<Case>{{"floor kept", 7000, 0, std::nullopt},
                         {"floor would be broken", 6999, 0, MapFailure::host_full},
                         {"room taken by another unpack", 9000, 2001, MapFailure::host_full},
                         {"room left beside another unpack", 9000, 2000, std::nullopt}}) {
    SCOPED_TRACE(c.why);
    fs::remove_all(dest);
    TestFs tfs;
    tfs.space = c.space;
    tfs.size = 20'000;  // a floor of 1000 bytes
    auto other = claim_space(c.other_claims, UINT64_MAX, 0);
    ASSERT_TRUE(other);
    EXPECT_EQ(failure_of([&] { extract_map(zip, dest, "x.zip", tfs); }), c.failure);
    if (c.failure) {
      EXPECT_EQ(tfs.writes_started.load(), 0);
    }
  }
  EXPECT_EQ(claimed_space(), 0u) << "every claim is given back";
  EXPECT_EQ(space_floor(UINT64_MAX), MAX_SPACE_FLOOR);
}

}  // namespace
}  // namespace vxp
