/*
 * Parses a zip's end records and central directory straight from the file, apart from libzip. One
 * entry point reports the largest counts and sizes the candidate end records claim. The other
 * picks the candidate whose directory matches libzip's compressed sizes, follows each entry to its
 * local header and requires the resulting byte ranges not to overlap. Both work on offsets taken
 * from the file, so each read is bounded by the file's size.
 */
#include "archive/zip_spans.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#include "archive/map_error.h"

namespace vxp {

namespace {

constexpr std::uint32_t LOCAL_SIG = 0x04034b50;
constexpr std::uint32_t CENTRAL_SIG = 0x02014b50;
constexpr std::uint32_t EOCD_SIG = 0x06054b50;
constexpr std::uint32_t EOCD64_LOCATOR_SIG = 0x07064b50;
constexpr std::uint32_t EOCD64_SIG = 0x06064b50;
constexpr std::size_t EOCD_SIZE = 22;
constexpr std::size_t LOCATOR_SIZE = 20;
constexpr std::size_t EOCD64_SIZE = 56;
constexpr std::size_t CENTRAL_SIZE = 46;
constexpr std::size_t LOCAL_SIZE = 30;

[[noreturn]] void damaged() {
  throw MapError(MapFailure::bad_zip);
}

// Little-endian number of `bytes` bytes (at most 8), built from the highest byte down: 50 4b 03 04
// gives 0x04034b50. It does not check the range, so callers make sure that at + bytes lies within
// b.
std::uint64_t le(const std::string& b, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

class File {
 public:
  explicit File(const std::filesystem::path& path) : in_(path, std::ios::binary) {
    if (!in_) damaged();
    in_.seekg(0, std::ios::end);
    size_ = static_cast<std::uint64_t>(in_.tellg());
  }
  std::uint64_t size() const { return size_; }
  // Exactly `n` bytes at `at`, or nullopt when the file is shorter.
  std::optional<std::string> read(std::uint64_t at, std::uint64_t n) {
    // Compared by subtraction because at + n could wrap around for offsets taken from a ZIP64
    // record.
    if (at > size_ || n > size_ - at) return std::nullopt;
    std::string b(n, '\0');
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(at));
    in_.read(b.data(), static_cast<std::streamsize>(n));
    // The range fitted the size taken at opening, so a short count is a failed read, not a wrong
    // offset.
    if (static_cast<std::uint64_t>(in_.gcount()) != n) damaged();
    return b;
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

struct Entry {
  std::uint64_t offset;
  std::uint64_t comp_size;
};

// What one end record (with its ZIP64 record, when a locator precedes it) says.
struct EndRecord {
  std::uint64_t entries = 0;
  std::uint64_t cd_size = 0;
  std::uint64_t cd_offset = 0;
  std::uint64_t cd_limit = 0;  // the directory ends before this offset
};

std::optional<EndRecord> read_end_record(File& f, std::uint64_t eocd) {
  const auto end = f.read(eocd, EOCD_SIZE);
  if (!end) return std::nullopt;
  EndRecord r{le(*end, 10, 2), le(*end, 12, 4), le(*end, 16, 4), eocd};
  if (eocd >= LOCATOR_SIZE) {
    const auto loc = f.read(eocd - LOCATOR_SIZE, LOCATOR_SIZE);
    if (loc && le(*loc, 0, 4) == EOCD64_LOCATOR_SIG) {
      const std::uint64_t at = le(*loc, 8, 8);
      const auto end64 = f.read(at, EOCD64_SIZE);
      if (!end64 || le(*end64, 0, 4) != EOCD64_SIG) return std::nullopt;
      // Once a locator is found, the ZIP64 record replaces all three values, saturated or not, and
      // the directory has to end before that record instead.
      r.entries = le(*end64, 32, 8);
      r.cd_size = le(*end64, 40, 8);
      r.cd_offset = le(*end64, 48, 8);
      r.cd_limit = at;
    }
  }
  return r;
}

// The offsets of the candidate end records, nearest the end of the file first. The record
// lies within the last 64 KiB plus its own size (its comment is at most 65535 bytes).
std::vector<std::uint64_t> end_record_candidates(File& f) {
  if (f.size() < EOCD_SIZE) return {};
  const std::uint64_t tail_start =
      f.size() > EOCD_SIZE + 0xFFFF ? f.size() - EOCD_SIZE - 0xFFFF : 0;
  const auto tail = f.read(tail_start, f.size() - tail_start);
  std::vector<std::uint64_t> found;
  // Starts at the last position where a whole record fits and counts down to 0: a tail of 100
  // bytes is searched from 78.
  for (std::size_t p = tail->size() - EOCD_SIZE + 1; p-- > 0;) {
    if (le(*tail, p, 4) == EOCD_SIG) found.push_back(tail_start + p);
  }
  return found;
}

// The entries listed by the directory whose end record lies at `eocd`, or nullopt.
std::optional<std::vector<Entry>> read_directory(File& f, std::uint64_t eocd) {
  const auto record = read_end_record(f, eocd);
  if (!record) return std::nullopt;
  const std::uint64_t cd_size = record->cd_size;
  const std::uint64_t cd_offset = record->cd_offset;
  const std::uint64_t cd_limit = record->cd_limit;
  // This also bounds the allocation below: the directory has to fit in front of its end record, so
  // cd_size cannot pass the file's size.
  if (cd_offset > cd_limit || cd_size > cd_limit - cd_offset) return std::nullopt;
  const auto cd = f.read(cd_offset, cd_size);
  if (!cd) return std::nullopt;

  std::vector<Entry> entries;
  std::size_t pos = 0;
  // Walks by bytes and ignores the record's entry count; same_sizes later compares the number
  // found with libzip's. A directory of 0 bytes gives an empty list.
  while (pos < cd->size()) {
    if (cd->size() - pos < CENTRAL_SIZE || le(*cd, pos, 4) != CENTRAL_SIG) return std::nullopt;
    Entry e{le(*cd, pos + 42, 4), le(*cd, pos + 20, 4)};
    const std::uint64_t usize = le(*cd, pos + 24, 4);
    const std::size_t name_len = le(*cd, pos + 28, 2);
    const std::size_t extra_len = le(*cd, pos + 30, 2);
    const std::size_t comment_len = le(*cd, pos + 32, 2);
    const std::size_t next = pos + CENTRAL_SIZE + name_len + extra_len + comment_len;
    if (next > cd->size()) return std::nullopt;

    // ZIP64: the extra field 0x0001 holds, in this order, each of the sizes and the offset
    // whose 32-bit field is saturated.
    std::size_t x = pos + CENTRAL_SIZE + name_len;
    const std::size_t x_end = x + extra_len;
    while (x + 4 <= x_end) {
      const std::uint64_t id = le(*cd, x, 2);
      const std::size_t len = le(*cd, x + 2, 2);
      if (x + 4 + len > x_end) break;
      if (id == 0x0001) {
        std::size_t v = x + 4;
        // Takes the next 8 bytes only for a saturated field. With a plain usize and both others
        // saturated, comp_size comes from x + 4 and offset from x + 12.
        auto take = [&](std::uint64_t& field) {
          if (field != 0xFFFFFFFFu) return;
          if (v + 8 > x + 4 + len) return;
          field = le(*cd, v, 8);
          v += 8;
        };
        // The unpacked size is not kept; taking it only moves v past its 8 bytes when they are
        // present.
        std::uint64_t u = usize;
        take(u);
        take(e.comp_size);
        take(e.offset);
      }
      x += 4 + len;
    }
    entries.push_back(e);
    pos = next;
  }
  return entries;
}

bool same_sizes(const std::vector<Entry>& entries, const std::vector<std::uint64_t>& sizes) {
  if (entries.size() != sizes.size()) return false;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (entries[i].comp_size != sizes[i]) return false;
  }
  return true;
}

}  // namespace

// The two maxima are taken separately and may come from different records: claims of 3 entries in
// 200 bytes and 9000 entries in 100 bytes give 9000 and 200.
DeclaredDirectory declared_directory(const std::filesystem::path& zip_path) {
  File f(zip_path);
  DeclaredDirectory d;
  for (const std::uint64_t at : end_record_candidates(f)) {
    if (const auto r = read_end_record(f, at)) {
      d.entries = std::max(d.entries, r->entries);
      d.bytes = std::max(d.bytes, r->cd_size);
    }
  }
  return d;
}

void check_entries_disjoint(const std::filesystem::path& zip_path,
                            const std::vector<std::uint64_t>& comp_sizes) {
  File f(zip_path);
  if (f.size() < EOCD_SIZE) damaged();

  // The candidate nearest the end that agrees with libzip is the one it read.
  std::optional<std::vector<Entry>> entries;
  for (const std::uint64_t at : end_record_candidates(f)) {
    entries = read_directory(f, at);
    if (entries && same_sizes(*entries, comp_sizes)) break;
    // Without this, a directory that was read but did not match would pass the check after the
    // loop.
    entries.reset();
  }
  if (!entries) damaged();

  struct Span {
    std::uint64_t begin, end;
  };
  std::vector<Span> spans;
  spans.reserve(entries->size());
  for (const Entry& e : *entries) {
    const auto header = f.read(e.offset, LOCAL_SIZE);
    if (!header || le(*header, 0, 4) != LOCAL_SIG) damaged();
    // The name and extra lengths come from the local header, as its extra field may differ in
    // length from the directory's. An entry at 0 with an 8-byte name, no extra field and 100 bytes
    // of data spans 0 to 138.
    const std::uint64_t data = e.offset + LOCAL_SIZE + le(*header, 26, 2) + le(*header, 28, 2);
    if (e.comp_size > f.size() || data > f.size() - e.comp_size) damaged();
    spans.push_back({e.offset, data + e.comp_size});
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  // Once sorted by start, comparing neighbours is enough. Ends are exclusive, so a span ending at
  // 138 may be followed by one starting at 138. Two entries with the same offset fail, since each
  // span covers at least its 30-byte header.
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i - 1].end > spans[i].begin) damaged();
  }
}

}  // namespace vxp
