/*
 * Answers adb's file-sync requests one after another on a single stream. serve_sync reads an id
 * and a length, then that many bytes of argument, and passes them to the handler for that id. A
 * SEND goes on reading its DATA messages through the same SyncReader, since bytes already buffered
 * there would be lost to a second one. A handler that returns false ends the service, and the
 * device's fault options are applied while a file is being received.
 */
#include "sync_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace fakeheadset {

namespace fs = std::filesystem;

namespace {

// Packs the first letter into the lowest byte, so put_u32 sends the letters in reading order:
// "STAT" becomes 0x54415453 and goes out as S, T, A, T. The array type admits only four-letter
// literals.
constexpr uint32_t id(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
constexpr uint32_t ID_STAT = id("STAT");
constexpr uint32_t ID_SEND = id("SEND");
constexpr uint32_t ID_RECV = id("RECV");
constexpr uint32_t ID_DATA = id("DATA");
constexpr uint32_t ID_DONE = id("DONE");
constexpr uint32_t ID_OKAY = id("OKAY");
constexpr uint32_t ID_FAIL = id("FAIL");
constexpr uint32_t ID_QUIT = id("QUIT");
constexpr uint32_t ID_LIST = id("LIST");
constexpr uint32_t ID_DENT = id("DENT");
constexpr uint32_t SYNC_DATA_MAX = 64 * 1024;

// The stream's payloads read as one byte sequence: sync messages span packets freely.
class SyncReader {
 public:
  explicit SyncReader(Stream& s) : stream_(s) {}
  // Blocks until n unread bytes are buffered; false when the stream ends before that.
  bool read(size_t n, std::string& out) {
    while (buf_.size() - pos_ < n) {
      auto more = stream_.read();
      if (!more) return false;
      // Used bytes are dropped only when more are needed, and pos_ has to go back to 0 with them,
      // or it would skip unread data.
      buf_.erase(0, pos_);
      pos_ = 0;
      buf_ += *more;
    }
    out.assign(buf_, pos_, n);
    pos_ += n;
    return true;
  }
  // What value means depends on the id: a byte count for DATA and for requests, but a modification
  // time for DONE.
  bool header(uint32_t& msg_id, uint32_t& value) {
    std::string h;
    if (!read(8, h)) return false;
    msg_id = get_u32(h, 0);
    value = get_u32(h, 4);
    return true;
  }

 private:
  Stream& stream_;
  std::string buf_;
  // Start of the unread bytes; never past the end of buf_, so the subtraction in read cannot wrap.
  size_t pos_ = 0;
};

std::string reply(uint32_t msg_id, std::initializer_list<uint32_t> values) {
  std::string out;
  put_u32(out, msg_id);
  for (uint32_t v : values) put_u32(out, v);
  return out;
}

std::string fail(const std::string& text) {
  std::string out;
  put_u32(out, ID_FAIL);
  put_u32(out, static_cast<uint32_t>(text.size()));
  return out + text;
}

std::string with_errno(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

void stat_reply(Device& device, Stream& stream, const std::string& path) {
  struct stat st {};
  auto host = device.host_path(path);
  if (path == "/" || path == "/sdcard" || path == "/sdcard/") host = device.options.sdcard;
  // A path that cannot be examined is answered with zeros, not FAIL. lstat describes a symbolic
  // link itself, not its target.
  if (!host || ::lstat(host->c_str(), &st) != 0) {
    stream.write(reply(ID_STAT, {0, 0, 0}));
    return;
  }
  stream.write(reply(ID_STAT, {static_cast<uint32_t>(st.st_mode), static_cast<uint32_t>(st.st_size),
                               static_cast<uint32_t>(st.st_mtime)}));
}

// After a failure the host may still be sending the file: read it away up to its DONE, as
// adbd does, so the FAIL is what the host reads next.
void discard_rest(SyncReader& in) {
  uint32_t msg_id = 0, len = 0;
  std::string skip;
  // The payload is read last, and only for DATA: the value of a DONE is a time, and taking it for
  // a length would wait for bytes that never come.
  while (in.header(msg_id, len) && msg_id == ID_DATA && len <= SYNC_DATA_MAX &&
         in.read(len, skip)) {
  }
}

// One SEND: false when the sync service is to end (after a FAIL or a lost link).
bool receive_file(Device& device, Stream& stream, SyncReader& in,
                  const std::string& path_and_mode) {
  // The mode follows the last comma, in decimal, as a path may hold commas itself:
  // "/sdcard/a,b.txt,33188" gives "/sdcard/a,b.txt" and 0100644.
  const size_t comma = path_and_mode.rfind(',');
  const std::string path = path_and_mode.substr(0, comma);
  const mode_t mode = comma == std::string::npos
                          ? 0644
                          : std::strtoul(path_and_mode.c_str() + comma + 1, nullptr, 10);

  // Call this only after a whole message has been read, because discard_rest expects a header
  // next.
  auto refuse = [&](const std::string& text) {
    stream.write(fail(text));
    discard_rest(in);
    return false;
  };
  for (const auto& pattern : device.options.refuse) {
    if (::fnmatch(pattern.c_str(), path.c_str(), 0) == 0) {
      return refuse(with_errno("couldn't create file", EACCES));
    }
  }
  auto host = device.host_path(path);
  if (!host) return refuse(with_errno("couldn't create file", EACCES));
  if (device.is_readonly(path)) return refuse(with_errno("couldn't create file", EROFS));
  if (!S_ISREG(mode)) return refuse("unsupported file type");

  std::error_code ec;
  fs::create_directories(host->parent_path(), ec);
  if (ec) return refuse("secure_mkdirs failed: " + ec.message());
  // An existing file is emptied here, so its old content is gone even if the transfer fails later.
  const int fd = ::open(host->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode & 0777);
  if (fd < 0) return refuse(with_errno("couldn't create file", errno));

  // Leaves no partial file behind. It closes fd, so each caller must return right after it.
  auto abandon = [&] {
    ::close(fd);
    ::unlink(host->c_str());
  };
  std::string data;
  while (true) {
    uint32_t msg_id = 0, value = 0;
    if (!in.header(msg_id, value)) {
      abandon();
      return false;
    }
    if (msg_id == ID_DONE) {
      ::close(fd);
      // The times are set after the last write, which would otherwise replace them with the
      // current time.
      const timespec times[2] = {{static_cast<time_t>(value), 0}, {static_cast<time_t>(value), 0}};
      ::utimensat(AT_FDCWD, host->c_str(), times, 0);
      return stream.write(reply(ID_OKAY, {0}));
    }
    // The length is checked before the read, so a huge value is never buffered. What follows
    // cannot be split into messages any more, hence no discard_rest.
    if (msg_id != ID_DATA || value > SYNC_DATA_MAX) {
      abandon();
      stream.write(fail("invalid data message"));
      return false;
    }
    if (!in.read(value, data)) {
      abandon();
      return false;
    }
    if (device.stall_now(value)) {
      // The headset stops taking data, the link stays up: the host waits for ever unless it
      // gives up by itself. Nothing more is read until the host closes the stream.
      while (!stream.closed()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      abandon();
      return false;
    }
    if (device.count_and_check_drop(value)) {
      // The cable is pulled mid-file: the host sees the link go, not a FAIL.
      abandon();
      // The partial file is removed before the cut, so a host that reconnects at once does not
      // find it.
      stream.cut_connection();
      return false;
    }
    if (!device.reserve_storage(value)) {
      abandon();
      return refuse(with_errno("write failed", ENOSPC));
    }
    if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
      // Saved first, as close and unlink in abandon may change errno.
      const int err = errno;
      abandon();
      return refuse(with_errno("write failed", err));
    }
  }
}

// One RECV (adb pull): the file in DATA chunks, then DONE; FAIL when it cannot be read.
bool send_file(Device& device, Stream& stream, const std::string& path) {
  // A file that cannot be read costs only a FAIL; the service goes on unless the write itself
  // fails.
  auto host = device.host_path(path);
  const int fd = host ? ::open(host->c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return stream.write(fail(with_errno("open failed", host ? errno : ENOENT)));
  std::string buf(SYNC_DATA_MAX, '\0');
  while (true) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return stream.write(fail(with_errno("read failed", err)));
    }
    // End of file; an empty file therefore gets no DATA, just the DONE.
    if (n == 0) break;
    std::string msg = reply(ID_DATA, {static_cast<uint32_t>(n)});
    msg.append(buf.data(), static_cast<size_t>(n));
    if (!stream.write(msg)) {
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return stream.write(reply(ID_DONE, {0}));
}

// One LIST (the folder walk of adb pull): a DENT of mode, size, time and name for each entry,
// then a DONE of zeros.
bool list_folder(Device& device, Stream& stream, const std::string& path) {
  auto host = device.host_path(path);
  if (path == "/sdcard" || path == "/sdcard/") host = device.options.sdcard;
  std::string out;
  // A folder that cannot be opened looks like an empty one: the host gets only the closing DONE.
  if (DIR* dir = host ? ::opendir(host->c_str()) : nullptr) {
    while (const dirent* e = ::readdir(dir)) {
      struct stat st {};
      // An entry may vanish between readdir and lstat; it is left out.
      if (::lstat((*host / e->d_name).c_str(), &st) != 0) continue;
      const std::string name = e->d_name;
      out +=
          reply(ID_DENT, {static_cast<uint32_t>(st.st_mode), static_cast<uint32_t>(st.st_size),
                          static_cast<uint32_t>(st.st_mtime), static_cast<uint32_t>(name.size())});
      out += name;
    }
    ::closedir(dir);
  }
  // Four zeros make this DONE 20 bytes long, the same as the fixed part of a DENT.
  return stream.write(out + reply(ID_DONE, {0, 0, 0, 0}));
}

}  // namespace

void serve_sync(Device& device, Stream& stream) {
  SyncReader in(stream);
  std::string arg;
  while (true) {
    uint32_t msg_id = 0, len = 0;
    if (!in.header(msg_id, len)) return;
    // Checked before the argument is read, so a QUIT ends the service whatever its length field
    // holds.
    if (msg_id == ID_QUIT) return;
    // For a SEND the limit of 1024 bytes covers the comma and the mode as well as the path.
    if (len > 1024 || !in.read(len, arg)) {
      stream.write(fail("path too long"));
      return;
    }
    if (msg_id == ID_STAT) {
      stat_reply(device, stream, arg);
    } else if (msg_id == ID_SEND) {
      if (!receive_file(device, stream, in, arg)) return;
    } else if (msg_id == ID_RECV) {
      if (!send_file(device, stream, arg)) return;
    } else if (msg_id == ID_LIST) {
      if (!list_folder(device, stream, arg)) return;
    } else {
      stream.write(fail("unsupported sync request"));
      return;
    }
  }
}

}  // namespace fakeheadset
