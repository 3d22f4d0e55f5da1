#include "archive/map_hash.h"

#include <fstream>
#include <system_error>
#include <vector>

#include "base/text.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

void add_file(Sha1& sha, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category(), "cannot read a map file");
  std::vector<char> buf(1 << 16);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    sha.add(std::string_view(buf.data(), static_cast<size_t>(in.gcount())));
  }
}

}  // namespace

std::optional<fs::path> find_member(const fs::path& folder, const std::string& name) {
  const fs::path exact = folder / name;
  if (is_regular(exact)) return exact;
  const fs::path parent = exact.parent_path();
  const std::string leaf = exact.filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    if (same_ignoring_case(it->path().filename().string(), leaf) && is_regular(it->path())) {
      return it->path();
    }
  }
  return std::nullopt;
}

std::string map_hash(const fs::path& folder, const fs::path& info_file, const MapInfo& info) {
  Sha1 sha;
  add_file(sha, info_file);
  for (const auto& name : info.hashed_files) {
    if (auto file = find_member(folder, name)) add_file(sha, *file);
  }
  return sha.hex();
}

}  // namespace vxp
