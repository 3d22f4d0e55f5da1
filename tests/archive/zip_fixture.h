// Builds small zip archives with libzip for the unpacker's tests and fuzz seeds, and patches
// their headers to make damaged or hostile ones. Not thread-safe; tests use their own paths.
#pragma once

#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace vxp::fixture {

enum class Kind { file, folder, link, fifo };

struct Member {
  std::string name;
  std::string data = {};
  Kind kind = Kind::file;
  zip_int32_t method = ZIP_CM_DEFLATE;
  bool encrypted = false;
};

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// With VXP_SEED_DIR set, every archive written here is also copied there: the fuzz target
// starts from the same archives as the tests.
inline void save_seed(const std::filesystem::path& path) {
  const char* dir = std::getenv("VXP_SEED_DIR");
  if (dir == nullptr || path.extension() != ".zip" || !std::filesystem::exists(path)) return;
  static int count = 0;
  const auto name = "test-" + std::to_string(::getpid()) + "-" + std::to_string(++count) + ".zip";
  std::filesystem::copy_file(path, std::filesystem::path(dir) / name,
                             std::filesystem::copy_options::overwrite_existing);
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  save_seed(path);
}

inline void write_zip(const std::filesystem::path& path, const std::vector<Member>& members) {
  std::filesystem::remove(path);
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
  if (za == nullptr) throw std::runtime_error("zip_open failed");
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) {
      const std::string text = zip_strerror(za);
      zip_discard(za);
      throw std::runtime_error(what + ": " + text);
    }
  };
  for (const Member& m : members) {
    zip_int64_t index;
    if (m.kind == Kind::folder) {
      index = zip_dir_add(za, m.name.c_str(), ZIP_FL_ENC_UTF_8);
      check(index >= 0, "zip_dir_add " + m.name);
      continue;
    }
    // libzip copies nothing until zip_close, so the data must outlive this loop: `members`.
    zip_source_t* src = zip_source_buffer(za, m.data.data(), m.data.size(), 0);
    check(src != nullptr, "zip_source_buffer");
    index = zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    check(index >= 0, "zip_file_add " + m.name);
    const auto i = static_cast<zip_uint64_t>(index);
    check(zip_set_file_compression(za, i, m.method, 0) == 0, "compression");
    if (m.kind == Kind::link || m.kind == Kind::fifo) {
      const zip_uint32_t mode = m.kind == Kind::link ? 0120777 : 0010644;
      check(zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, mode << 16) == 0, "mode");
    }
    if (m.encrypted) {
      check(zip_file_set_encryption(za, i, ZIP_EM_AES_256, "secret") == 0, "encryption");
    }
  }
  check(zip_close(za) == 0, "zip_close");
  save_seed(path);
}

inline std::uint32_t get_u32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

inline void put_le(std::string& b, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Calls `edit(bytes, pos, central)` for the local and central header of every member named
// `name` (pos is the header's first byte). Fails unless at least one header was found.
inline void patch_headers(const std::filesystem::path& path, const std::string& name,
                          const std::function<void(std::string&, std::size_t, bool)>& edit) {
  std::string b = read_bytes(path);
  int found = 0;
  for (std::size_t p = 0; p + 46 < b.size(); ++p) {
    const std::uint32_t sig = get_u32(b, p);
    const bool local = sig == 0x04034b50, central = sig == 0x02014b50;
    if (!local && !central) continue;
    const std::size_t at = p + (local ? 26 : 28);
    const std::size_t len =
        static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
    const std::size_t name_at = p + (local ? 30 : 46);
    if (b.compare(name_at, len, name) == 0 && len == name.size()) {
      edit(b, p, central);
      ++found;
    }
  }
  if (found == 0) throw std::runtime_error("no header for " + name);
  write_bytes(path, b);
}

// Rewrites the uncompressed size that `name` declares.
inline void set_declared_size(const std::filesystem::path& path, const std::string& name,
                              std::uint32_t size) {
  patch_headers(path, name, [&](std::string& b, std::size_t p, bool central) {
    put_le(b, p + (central ? 24 : 22), size, 4);
  });
}

// Rewrites the compression method that `name` declares.
inline void set_method(const std::filesystem::path& path, const std::string& name,
                       std::uint16_t method) {
  patch_headers(path, name, [&](std::string& b, std::size_t p, bool central) {
    put_le(b, p + (central ? 10 : 8), method, 2);
  });
}

// Points the central entry of `name` at the local header and data of `target`.
inline void share_data(const std::filesystem::path& path, const std::string& name,
                       const std::string& target) {
  std::uint32_t offset = 0;
  patch_headers(path, target, [&](std::string& b, std::size_t p, bool central) {
    if (central) offset = get_u32(b, p + 42);
  });
  patch_headers(path, name, [&](std::string& b, std::size_t p, bool central) {
    if (central) put_le(b, p + 42, offset, 4);
  });
}

// Replaces every occurrence of `from` by `to` (same length) in the file's bytes.
inline void replace_bytes(const std::filesystem::path& path, const std::string& from,
                          const std::string& to) {
  if (from.size() != to.size()) throw std::logic_error("replace_bytes needs equal lengths");
  std::string b = read_bytes(path);
  std::size_t n = 0;
  for (auto p = b.find(from); p != std::string::npos; p = b.find(from, p + to.size()), ++n) {
    b.replace(p, to.size(), to);
  }
  if (n == 0) throw std::runtime_error("nothing to replace");
  write_bytes(path, b);
}

}  // namespace vxp::fixture
