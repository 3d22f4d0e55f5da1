#include "base/file_store.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <system_error>
#include <utility>

#include "base/file_store_platform.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

class SystemFileStore : public FileStore {
 public:
  std::optional<std::string> read(const fs::path& file, size_t max_bytes) override {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size > max_bytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    // Grown since its size was taken: read as a part, so not at all.
    if (in.peek() != std::ifstream::traits_type::eof()) return std::nullopt;
    return bytes;
  }
  std::error_code create(const fs::path& file, std::string_view bytes, Sync sync) override {
    return create_file(file, bytes, sync);
  }
  std::error_code replace(const fs::path& from, const fs::path& to, Sync sync) override {
    return rename_over(from, to, sync);
  }
  void remove(const fs::path& file) override {
    std::error_code ec;
    fs::remove(file, ec);
  }
  bool make_folder(const fs::path& folder) override {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    fs::create_directories(folder, ec);
    if (ec) return false;
    fs::permissions(folder, fs::perms::owner_all, ec);
    return fs::is_directory(folder, ec);
  }
  std::vector<fs::path> files_by_age(const fs::path& folder) override {
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code entry_ec;
      if (!it->is_regular_file(entry_ec)) continue;
      const auto when = it->last_write_time(entry_ec);
      if (!entry_ec) found.emplace_back(when, it->path());
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> out;
    for (auto& [when, path] : found) out.push_back(std::move(path));
    return out;
  }
};

}  // namespace

FileStore& system_file_store() {
  static SystemFileStore store;
  return store;
}

void write_whole(FileStore& store, const fs::path& file, std::string_view bytes, Sync sync) {
  // Hidden, in the same folder (a rename never crosses file systems), under a name of its own,
  // so that two processes writing the same file never share a part.
  std::random_device rd;
  // (Joined as paths, piece by piece: a name need not be text in the system's code page, and
  // GCC 12's -Wrestrict misreads "." + string&& at -O3.)
  fs::path part = file.parent_path() / ".";
  part += file.filename();
  part += ".part-";
  part += std::to_string(rd());
  part += std::to_string(rd());
  std::error_code ec = store.create(part, bytes, sync);
  const char* step = "write";
  if (!ec) {
    ec = store.replace(part, file, sync);
    step = "replace";
  }
  if (!ec) return;
  store.remove(part);
  throw std::system_error(ec, step);
}

}  // namespace vxp
