#include "archive/zip_extract.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "archive/archive_source.h"
#include "archive/map_error.h"
#include "archive/member_path.h"
#include "archive/space_claims.h"
#include "archive/zip_spans.h"

namespace vxp {

namespace {

// Large reads keep libzip's per-call overhead and our write calls few.
constexpr std::size_t BUFFER_SIZE = 1 << 20;
// Each thread holds 2 MiB of buffers; four already unpack a 290 MB map several times faster
// than unzip, and more would push the service's peak memory during an install past 16 MiB.
constexpr unsigned MAX_THREADS = 4;

constexpr std::uint32_t UNIX_TYPE_MASK = 0170000;
constexpr std::uint32_t UNIX_REGULAR = 0100000;
constexpr std::uint32_t UNIX_FOLDER = 0040000;

[[noreturn]] void damaged() {
  throw MapError(MapFailure::bad_zip);
}

// Archive and host failures become "bad_zip"; faults of the reader itself or of our use of it
// are passed on as they are.
[[noreturn]] void throw_zip_error(const zip_error_t* error) {
  zip_error_t e;
  zip_error_init_with_code(&e, zip_error_code_zip(error));
  const int code = zip_error_code_zip(&e);
  const std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  switch (code) {
    case ZIP_ER_MEMORY:
      throw std::bad_alloc();
    case ZIP_ER_INTERNAL:
    case ZIP_ER_INVAL:
    case ZIP_ER_CHANGED:
    case ZIP_ER_ZIPCLOSED:
    case ZIP_ER_DELETED:
    case ZIP_ER_RDONLY:
    case ZIP_ER_OPNOTSUPP:
    case ZIP_ER_INUSE:
    case ZIP_ER_CANCELLED:
      throw std::runtime_error("zip reader: " + text);
    default:
      damaged();
  }
}

class Archive {
 public:
  explicit Archive(const std::filesystem::path& path) {
    zip_source_t* src = archive_source(path);
    zip_error_t error;
    zip_error_init(&error);
    za_ = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (za_ == nullptr) {
      zip_source_free(src);
      struct Fini {
        zip_error_t* e;
        ~Fini() { zip_error_fini(e); }
      } fini{&error};
      throw_zip_error(&error);
    }
    zip_error_fini(&error);
  }
  ~Archive() { zip_discard(za_); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  zip_t* get() const { return za_; }

 private:
  zip_t* za_ = nullptr;
};

struct Member {
  zip_uint64_t index;
  std::string relative;
  bool folder;
  zip_uint64_t size;
};

// Finder's folder attributes and the AppleDouble copies that macOS's archiver adds.
bool is_mac_metadata(const std::string& relative) {
  if (relative == "__MACOSX" || relative.rfind("__MACOSX/", 0) == 0) return true;
  const auto slash = relative.rfind('/');
  return relative.substr(slash == std::string::npos ? 0 : slash + 1) == ".DS_Store";
}

std::filesystem::path below(const std::filesystem::path& dest, const std::string& relative) {
  return dest / std::filesystem::path(std::u8string(relative.begin(), relative.end()));
}

// The members to write, at most one per cleaned path (the last one), in index order.
std::vector<Member> plan(zip_t* za, bool windows, std::vector<std::uint64_t>& comp_sizes) {
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0) throw_zip_error(zip_get_error(za));
  std::vector<Member> members;
  std::map<std::string, std::size_t> slot;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, i, 0, &st) != 0) throw_zip_error(zip_get_error(za));
    constexpr auto needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE;
    if ((st.valid & needed) != needed) damaged();
    comp_sizes.push_back(st.comp_size);

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) != 0) {
      throw_zip_error(zip_get_error(za));
    }
    // No type bits, as some writers leave, means a regular file. Links, devices and pipes
    // are never created: a link would let the later copy read files outside the archive.
    const std::uint32_t type = opsys == ZIP_OPSYS_UNIX ? (attributes >> 16) & UNIX_TYPE_MASK : 0;
    if (type != 0 && type != UNIX_REGULAR && type != UNIX_FOLDER) continue;

    const auto path = clean_member_path(st.name, windows);
    if (!path || is_mac_metadata(path->relative)) continue;
    Member m{i, path->relative, path->folder || type == UNIX_FOLDER, st.size};
    if (m.folder) m.size = 0;
    const auto [it, fresh] = slot.try_emplace(m.relative, members.size());
    if (fresh) {
      members.push_back(std::move(m));
    } else {
      members[it->second] = std::move(m);
    }
  }
  return members;
}

void extract_file(zip_t* za, const Member& m, const std::filesystem::path& target, ExtractFs& fs,
                  std::vector<char>& buffer) {
  zip_file_t* zf = zip_fopen_index(za, m.index, 0);
  if (zf == nullptr) throw_zip_error(zip_get_error(za));
  struct Closer {
    zip_file_t* zf;
    ~Closer() { zip_fclose(zf); }
  } closer{zf};

  auto out = fs.create_file(target);
  zip_uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(zf, buffer.data(), buffer.size());
    if (n < 0) throw_zip_error(zip_file_get_error(zf));
    if (n == 0) break;  // libzip has checked the CRC by now
    total += static_cast<zip_uint64_t>(n);
    // libzip does not hold a member to its declared size; a bomb member stops here.
    if (total > m.size) damaged();
    out->write(buffer.data(), static_cast<std::size_t>(n));
  }
  if (total != m.size) damaged();
  out->close();
}

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Files whose paths differ only in letter case go to one worker, in index order, so that on a
// case-insensitive file system the last still wins and no two threads write one file.
std::vector<std::vector<const Member*>> group_files(const std::vector<Member>& members) {
  std::map<std::string, std::vector<const Member*>> by_key;
  for (const Member& m : members) {
    if (!m.folder) by_key[ascii_lower(m.relative)].push_back(&m);
  }
  std::vector<std::vector<const Member*>> groups;
  for (auto& [key, group] : by_key) groups.push_back(std::move(group));
  auto bytes = [](const std::vector<const Member*>& g) {
    zip_uint64_t sum = 0;
    for (const Member* m : g) sum += m->size;
    return sum;
  };
  // Biggest first, so the long members start early and the small ones fill in around them.
  std::stable_sort(groups.begin(), groups.end(),
                   [&](const auto& a, const auto& b) { return bytes(a) > bytes(b); });
  return groups;
}

void write_files(const std::filesystem::path& zip_path, zip_t* first,
                 const std::filesystem::path& dest,
                 const std::vector<std::vector<const Member*>>& groups, ExtractFs& fs) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failure_lock;
  std::exception_ptr failure;

  // Each thread reads through its own zip_t: libzip archives are not shared across threads.
  auto work = [&](zip_t* za) {
    try {
      std::unique_ptr<Archive> own;
      if (za == nullptr) {
        own = std::make_unique<Archive>(zip_path);
        za = own->get();
      }
      std::vector<char> buffer(BUFFER_SIZE);
      while (!stop.load()) {
        const std::size_t g = next.fetch_add(1);
        if (g >= groups.size()) break;
        for (const Member* m : groups[g])
          extract_file(za, *m, below(dest, m->relative), fs, buffer);
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(failure_lock);
      if (!failure) failure = std::current_exception();
      stop.store(true);
    }
  };

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t helpers = std::min<std::size_t>({cores, MAX_THREADS, groups.size()});
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < helpers; ++i) {
    try {
      threads.emplace_back(work, nullptr);
    } catch (const std::system_error&) {
      break;  // fewer threads will do
    }
  }
  work(first);
  for (auto& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::uint64_t space_floor(std::uint64_t capacity) {
  return std::min(MAX_SPACE_FLOOR, capacity / 20);
}

void extract_archive(const std::filesystem::path& zip_path, const std::filesystem::path& dest,
                     ExtractFs& fs, bool windows) {
  try {
    if (const DeclaredDirectory d = declared_directory(zip_path);
        d.entries > MAX_MEMBERS || d.bytes > MAX_DIRECTORY_BYTES) {
      damaged();
    }
    Archive archive(zip_path);
    std::vector<std::uint64_t> comp_sizes;
    const std::vector<Member> members = plan(archive.get(), windows, comp_sizes);

    zip_uint64_t declared = 0;
    for (const Member& m : members) {
      if (m.size > UINT64_MAX - declared) damaged();
      declared += m.size;
    }
    if (declared > MAX_UNPACKED_BYTES) damaged();
    check_entries_disjoint(zip_path, comp_sizes);
    const auto claim = claim_space(declared, fs.free_space(dest), space_floor(fs.capacity(dest)));
    if (!claim) throw MapError(MapFailure::host_full);

    std::set<std::string> folders;
    for (const Member& m : members) {
      if (m.folder) {
        folders.insert(m.relative);
      } else if (const auto cut = m.relative.rfind('/'); cut != std::string::npos) {
        folders.insert(m.relative.substr(0, cut));
      }
    }
    fs.create_folders(dest);
    for (const std::string& f : folders) fs.create_folders(below(dest, f));

    write_files(zip_path, archive.get(), dest, group_files(members), fs);
  } catch (const std::system_error& e) {
    // The host's file system or operating system failed: unreadable archive, full disk, a
    // name the file system refuses.
    throw MapError(is_disk_full(e) ? MapFailure::host_full : MapFailure::bad_zip);
  }
}

}  // namespace vxp
