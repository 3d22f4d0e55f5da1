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
  bool write(const fs::path& file, std::string_view bytes) override {
    return write_file(file, bytes);
  }
  bool replace(const fs::path& from, const fs::path& to) override { return replace_file(from, to); }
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

bool write_whole(FileStore& store, const fs::path& file, std::string_view bytes) {
  // A name of its own, so that two processes writing the same file never share a part.
  std::random_device rd;
  fs::path part = file;
  part += ".part-" + std::to_string(rd()) + std::to_string(rd());
  if (store.write(part, bytes) && store.replace(part, file)) return true;
  store.remove(part);
  return false;
}

}  // namespace vxp
