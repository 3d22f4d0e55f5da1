/*
 * Serves an archive file to libzip through a callback, with positioned reads and a read-ahead
 * buffer in between. archive_source opens and measures the file and hands a Source to libzip,
 * which then sends commands to `callback`: open rewinds, seek only moves the offset, and read
 * copies from the buffer or refills it. The Source lives until libzip sends the free command. Its
 * offset and buffer are changed without a lock. New archives go through libzip's own file source.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "archive/archive_source.h"
#include "base/eintr.h"
#include "base/scoped_fd.h"

namespace vxp {

namespace {

// 1 MiB: both the size of a refill and the request size from which the buffer is bypassed.
constexpr std::size_t READ_AHEAD = 1 << 20;

struct Source {
  ScopedFd fd;
  zip_uint64_t size = 0;
  zip_uint64_t offset = 0;
  std::vector<char> buffer;  // holds the file's bytes from buffer_at on
  zip_uint64_t buffer_at = 0;
  std::size_t buffer_len = 0;
  // archive_source must initialise this right after creating the object, since the destructor
  // finishes it on every path.
  zip_error_t error;

  ~Source() { zip_error_fini(&error); }

  // Reads from `at` into `out`, retrying short reads; -1 with error set on failure.
  zip_int64_t pread_all(char* out, std::size_t len, zip_uint64_t at) {
    std::size_t done = 0;
    while (done < len) {
      const ssize_t n = retry_on_eintr(
          [&] { return ::pread(fd.get(), out + done, len - done, static_cast<off_t>(at + done)); });
      if (n < 0) {
        zip_error_set(&error, ZIP_ER_READ, errno);
        return -1;
      }
      // End of file before `len` bytes: the caller gets the shorter count, not an error.
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return static_cast<zip_int64_t>(done);
  }

  // Returns the bytes delivered, 0 at the end or -1. With an empty buffer, a read of 4,096 at
  // offset 0 loads 1 MiB, and the next 255 such reads in sequence cost no system call.
  zip_int64_t read(char* out, zip_uint64_t want) {
    if (offset >= size) return 0;
    std::size_t len = static_cast<std::size_t>(std::min<zip_uint64_t>(want, size - offset));
    if (len >= READ_AHEAD) {  // big reads go straight to the caller's buffer
      const zip_int64_t n = pread_all(out, len, offset);
      if (n > 0) offset += static_cast<zip_uint64_t>(n);
      return n;
    }
    // A request that is only partly in the buffer reloads from its own offset, so one copy from
    // one place always serves it.
    if (offset < buffer_at || offset + len > buffer_at + buffer_len) {
      buffer.resize(READ_AHEAD);
      const zip_int64_t n = pread_all(buffer.data(), READ_AHEAD, offset);
      if (n < 0) return -1;
      buffer_at = offset;
      buffer_len = static_cast<std::size_t>(n);
      // The file may have shrunk since it was measured; without this the copy would run past the
      // bytes just read.
      len = std::min(len, buffer_len);
    }
    std::memcpy(out, buffer.data() + (offset - buffer_at), len);
    offset += len;
    return static_cast<zip_int64_t>(len);
  }
};

zip_int64_t callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<Source*>(user);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      // The buffer is kept, because it is tied to a position in the file and not to the current
      // offset.
      s->offset = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return s->read(static_cast<char*>(data), len);
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      // Yields null and sets the error when libzip's buffer is too small for the struct.
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->size = s->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      delete s;
      return 0;
    case ZIP_SOURCE_SEEK: {
      // Turns the start, current or end form of the seek into an absolute offset and refuses one
      // outside the file.
      const zip_int64_t at =
          zip_source_seek_compute_offset(s->offset, s->size, data, len, &s->error);
      if (at < 0) return -1;
      s->offset = static_cast<zip_uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s->offset);
    case ZIP_SOURCE_SUPPORTS:
      // No write commands are listed, so libzip treats the source as read-only. The -1 ends the
      // list.
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

zip_source_t* archive_source(const std::filesystem::path& path) {
  auto* s = new Source;
  zip_error_init(&s->error);
  s->fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!s->fd.valid() || ::fstat(s->fd.get(), &st) != 0) {
    // Saved first, since deleting the Source may change errno.
    const int e = errno;
    delete s;
    throw std::system_error(e, std::generic_category(), "open archive");
  }
  // A folder can be opened for reading too, and a pipe has neither a size nor positioned reads.
  if (!S_ISREG(st.st_mode)) {
    delete s;
    throw std::system_error(EINVAL, std::generic_category(), "archive is not a regular file");
  }
  s->size = static_cast<zip_uint64_t>(st.st_size);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_function_create(callback, s, &error);
  zip_error_fini(&error);
  if (src == nullptr) {
    // On failure libzip has not taken the Source and will not send the free command, so it is
    // still ours to delete.
    delete s;
    throw std::bad_alloc();
  }
  return src;
}

}  // namespace vxp

namespace vxp {

zip_source_t* new_archive_source(const std::filesystem::path& path) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_file_create(path.c_str(), 0, -1, &error);
  // Must be read before the error is finished.
  const int system_code = zip_error_code_system(&error);
  zip_error_fini(&error);
  if (src == nullptr) throw std::system_error(system_code, std::system_category(), "new archive");
  return src;
}

}  // namespace vxp
