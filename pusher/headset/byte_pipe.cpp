/*
 * Passes bytes between two threads through a queue of chunks. held_ counts the unread bytes, the
 * queued chunks less the head_ bytes already taken from the first. Both sides wait on one
 * condition variable, so each change notifies all.
 */
#include "headset/byte_pipe.h"

#include <algorithm>
#include <cstring>

namespace vxp {

// At least 1: with 0 the writer would wait for room that never comes.
BytePipe::BytePipe(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

bool BytePipe::write(std::string_view data) {
  std::unique_lock<std::mutex> lock(mu_);
  while (!data.empty()) {
    changed_.wait(lock, [&] { return read_closed_ || held_ < capacity_; });
    if (read_closed_) return false;
    // With capacity 4, a write of 10 bytes to an empty pipe queues 4, then waits for the reader.
    const size_t take = std::min(data.size(), capacity_ - held_);
    chunks_.emplace_back(data.substr(0, take));
    held_ += take;
    data.remove_prefix(take);
    changed_.notify_all();
  }
  return !read_closed_;
}

void BytePipe::close_write(std::string error) {
  std::lock_guard<std::mutex> lock(mu_);
  if (write_closed_) return;
  write_closed_ = true;
  error_ = std::move(error);
  changed_.notify_all();
}

size_t BytePipe::read(char* out, size_t n) {
  std::unique_lock<std::mutex> lock(mu_);
  changed_.wait(lock, [&] { return write_closed_ || held_ > 0; });
  size_t done = 0;
  while (done < n && !chunks_.empty()) {
    const std::string& first = chunks_.front();
    const size_t take = std::min(n - done, first.size() - head_);
    std::memcpy(out + done, first.data() + head_, take);
    done += take;
    head_ += take;
    // After 3 of 5 bytes head_ is 3; the chunk goes once the other 2 are read.
    if (head_ == first.size()) {
      chunks_.pop_front();
      head_ = 0;
    }
  }
  held_ -= done;
  changed_.notify_all();
  return done;
}

void BytePipe::close_read() {
  std::lock_guard<std::mutex> lock(mu_);
  read_closed_ = true;
  chunks_.clear();
  head_ = held_ = 0;
  changed_.notify_all();
}

void BytePipe::cancel(const std::string& why) {
  std::lock_guard<std::mutex> lock(mu_);
  // An end already declared by the writer keeps its own error.
  if (!write_closed_) error_ = why;
  write_closed_ = read_closed_ = true;
  chunks_.clear();
  head_ = held_ = 0;
  changed_.notify_all();
}

std::string BytePipe::write_error() const {
  std::lock_guard<std::mutex> lock(mu_);
  return error_;
}

}  // namespace vxp
