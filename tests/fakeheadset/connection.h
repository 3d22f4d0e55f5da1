// One transport connection from the adb host: the handshake, then streams multiplexed over
// it, each served on a thread of its own. A Connection is driven by run() on one thread;
// its streams are used from their service threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "device.h"
#include "wire.h"

namespace fakeheadset {

class Connection;

// One open service stream, as a service sees it. Thread-safe.
class Stream {
 public:
  Stream(Connection& conn, uint32_t local_id, uint32_t remote_id, bool discard_input)
      : conn_(conn), local_(local_id), remote_(remote_id), discard_input_(discard_input) {}

  // Sends `data` to the host in WRTE packets, one in flight at a time.
  // False once the stream or the connection has closed.
  bool write(std::string_view data);
  // The next payload from the host (acknowledged as it is taken); nothing once closed.
  std::optional<std::string> read();
  // Ends the stream from our side (once; waits for the last packet's acknowledgement).
  void close();
  bool closed() const;
  // Cuts the whole connection, as a pulled cable would.
  void cut_connection();

  // Called by the connection's reader.
  void on_okay();
  void on_data(std::string data);
  void on_close();

 private:
  Connection& conn_;
  const uint32_t local_;
  const uint32_t remote_;
  const bool discard_input_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool awaiting_ack_ = false;
  bool closed_ = false;  // by the host, or the connection ended
  bool sent_close_ = false;
  std::deque<std::string> input_;
};

class Connection {
 public:
  Connection(Device& device, int fd) : device_(device), fd_(fd) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Handshake and dispatch until the socket ends; then waits for every service thread.
  void run();

  // Thread-safe.
  bool send(const Message& m);
  void cut();
  uint32_t max_payload() const { return max_payload_; }
  Device& device() { return device_; }

 private:
  bool read_exact(void* buf, size_t n);
  std::optional<Message> read_message();
  void handle(Message m);
  void open_stream(const Message& m);
  std::string banner() const;

  Device& device_;
  const int fd_;
  std::mutex send_mu_;
  bool online_ = false;
  uint32_t max_payload_ = MAX_PAYLOAD;
  uint32_t next_id_ = 1;
  std::map<uint32_t, std::shared_ptr<Stream>> streams_;  // reader thread only
  std::mutex services_mu_;
  std::condition_variable services_cv_;
  int running_services_ = 0;
};

}  // namespace fakeheadset
