// A bounded pipe in memory between one writing thread and one reading thread: the writer
// blocks while it is full, so a fast producer (adb) runs at the pace of a slow consumer (the
// disk), and what is in flight stays within the capacity. Thread-safe for one writer and one
// reader.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace vxp {

class BytePipe {
 public:
  explicit BytePipe(size_t capacity);

  // Appends `data`, waiting while the pipe is full. False once the reader has closed its
  // end: nothing more is wanted.
  bool write(std::string_view data);
  // The writer is done; `error` says why the data ended early (empty: it ended whole).
  void close_write(std::string error = {});

  // Up to `n` bytes, waiting while the pipe is empty; 0 once the writer has closed and every
  // byte has been read.
  size_t read(char* out, size_t n);
  // The reader is done: a waiting or later write returns false.
  void close_read();

  // Either side, from any thread: both ends close at once, so a waiting read returns 0 and
  // a waiting write false; `why` becomes the write error.
  void cancel(const std::string& why);

  // What close_write was told (empty while it is open or when it ended whole).
  std::string write_error() const;

 private:
  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::string> chunks_;  // as written; the first one read from head_ on
  size_t head_ = 0;
  size_t held_ = 0;  // bytes not read yet
  bool write_closed_ = false;
  bool read_closed_ = false;
  std::string error_;
};

}  // namespace vxp
