/*
 * Speaks the device side of the adb transport protocol over one socket. The reader loop in run()
 * takes messages one by one and hands them to streams by local id, while each open stream has a
 * detached service thread that blocks in read() or write() until the reader wakes it. All threads
 * send through Connection::send, which keeps messages whole. Streams refer to their connection, so
 * run() returns only after the last service thread is done.
 */
#include "connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <thread>

#include "base/eintr.h"
#include "shell_service.h"
#include "sync_service.h"
#include "tcpip_service.h"

namespace fakeheadset {

// Splits the data by the agreed payload size: with a limit of 4096, 10000 bytes go out as 4096,
// 4096 and 1808. It returns once the last packet is sent, not once it is acknowledged; close()
// does that waiting.
bool Stream::write(std::string_view data) {
  while (!data.empty()) {
    const size_t n = std::min<size_t>(data.size(), conn_.max_payload());
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [&] { return !awaiting_ack_ || closed_; });
      if (closed_) return false;
      // Set before the packet goes out, because the reader thread may handle the acknowledgement
      // before send() has even returned here.
      awaiting_ack_ = true;
    }
    if (!conn_.send({A_WRTE, local_, remote_, std::string(data.substr(0, n))})) return false;
    data.remove_prefix(n);
  }
  return true;
}

std::optional<std::string> Stream::read() {
  std::string data;
  {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return !input_.empty() || closed_; });
    // Payloads queued before the close are still handed out; the end is reported only when the
    // queue is empty.
    if (input_.empty()) return std::nullopt;
    data = std::move(input_.front());
    input_.pop_front();
  }
  // Acknowledging only what has been taken keeps the host from running ahead of the service.
  conn_.send({A_OKAY, local_, remote_, {}});
  return data;
}

void Stream::close() {
  {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return !awaiting_ack_ || closed_; });
    if (sent_close_) return;
    sent_close_ = true;
    // When the host closed first or the link is gone, no CLSE is sent. The send below is outside
    // the lock, since it may block and the reader needs the lock to deliver messages.
    if (closed_) return;
  }
  conn_.send({A_CLSE, local_, remote_, {}});
}

bool Stream::closed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return closed_;
}

void Stream::cut_connection() {
  conn_.cut();
}

void Stream::on_okay() {
  std::lock_guard<std::mutex> lock(mu_);
  awaiting_ack_ = false;
  cv_.notify_all();
}

void Stream::on_data(std::string data) {
  // Nobody reads the input of such a stream, so it is acknowledged at once; otherwise the host
  // would wait for an OKAY before sending more.
  if (discard_input_) {
    conn_.send({A_OKAY, local_, remote_, {}});
    return;
  }
  std::lock_guard<std::mutex> lock(mu_);
  input_.push_back(std::move(data));
  cv_.notify_all();
}

void Stream::on_close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

Connection::~Connection() {
  ::close(fd_);
}

bool Connection::send(const Message& m) {
  const std::string bytes = encode(m);
  // Held for the whole message, so that packets of different streams never mix on the wire.
  std::lock_guard<std::mutex> lock(send_mu_);
  size_t off = 0;
  while (off < bytes.size()) {
    const size_t chunk = std::min<size_t>(bytes.size() - off, 64 * 1024);
    device_.link_out.take(chunk);
    // MSG_NOSIGNAL turns a write to a closed socket into an error return instead of a SIGPIPE that
    // would end the process.
    const ssize_t n =
        vxp::retry_on_eintr([&] { return ::send(fd_, bytes.data() + off, chunk, MSG_NOSIGNAL); });
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// Shuts the socket down but leaves the descriptor open until the destructor. A blocked recv or
// send wakes up, and the number cannot be reused while other threads still hold it.
void Connection::cut() {
  ::shutdown(fd_, SHUT_RDWR);
}

bool Connection::read_exact(void* buf, size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    const ssize_t got =
        vxp::retry_on_eintr([&] { return ::recv(fd_, p, std::min<size_t>(n, 64 * 1024), 0); });
    if (got <= 0) return false;
    // Charged after the bytes have arrived: the sleep delays the next recv, and the full socket
    // buffers then slow the host down.
    device_.link_in.take(static_cast<size_t>(got));
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

std::optional<Message> Connection::read_message() {
  unsigned char header[HEADER_SIZE];
  if (!read_exact(header, sizeof header)) return std::nullopt;
  Message m;
  const int64_t len = decode_header(header, m);
  // The length comes from the peer, so it is checked before the buffer is sized. A bad header ends
  // the connection, as the start of the next message would be unknown.
  if (len < 0 || len > 16 * 1024 * 1024) return std::nullopt;
  m.data.resize(static_cast<size_t>(len));
  if (len > 0 && !read_exact(m.data.data(), m.data.size())) return std::nullopt;
  return m;
}

std::string Connection::banner() const {
  const std::string& model = device_.options.model;
  return "device::ro.product.name=eureka;ro.product.model=" + model +
         ";ro.product.device=eureka;features=" + (device_.options.shell_v2 ? "shell_v2" : "");
}

namespace {

std::string auth_token() {
  std::random_device rd;
  std::string token(20, '\0');
  for (auto& c : token) c = static_cast<char>(rd() & 0xff);
  return token;
}

}  // namespace

void Connection::run() {
  while (auto m = read_message()) handle(std::move(*m));
  // The link is gone: every stream ends, and with it every service.
  for (auto& [id, s] : streams_) s->on_close();
  std::unique_lock<std::mutex> lock(services_mu_);
  services_cv_.wait(lock, [&] { return running_services_ == 0; });
}

void Connection::handle(Message m) {
  const Handshake hs = device_.options.handshake;
  switch (m.command) {
    case A_CNXN:
      // The host's limit is raised to at least 4096 and capped at MAX_PAYLOAD, so an announced
      // 1000 counts as 4096.
      max_payload_ = std::min<uint32_t>(MAX_PAYLOAD, std::max<uint32_t>(m.arg1, 4096));
      if (hs == Handshake::ready) {
        online_ = true;
        send({A_CNXN, A_VERSION, MAX_PAYLOAD, banner()});
      } else if (hs == Handshake::unauthorized) {
        send({A_AUTH, AUTH_TOKEN, 0, auth_token()});
      }
      return;  // offline: the host waits for an answer that never comes
    case A_AUTH:
      // No signature is ever good enough; a new token makes the host offer its public key,
      // which then waits for a user who never answers.
      if (hs == Handshake::unauthorized && m.arg0 == AUTH_SIGNATURE) {
        send({A_AUTH, AUTH_TOKEN, 0, auth_token()});
      }
      return;
    case A_OPEN:
      if (online_) open_stream(m);
      return;
    case A_OKAY:
      // An id that is not in the map belongs to a stream already closed, and late messages for it
      // are dropped.
      if (auto it = streams_.find(m.arg1); it != streams_.end()) it->second->on_okay();
      return;
    case A_WRTE:
      if (auto it = streams_.find(m.arg1); it != streams_.end()) {
        it->second->on_data(std::move(m.data));
      }
      return;
    case A_CLSE:
      if (auto it = streams_.find(m.arg1); it != streams_.end()) {
        it->second->on_close();
        // Drops only the map's reference; the service thread holds its own, so the stream lives
        // until that thread is done.
        streams_.erase(it);
      }
      return;
    default:
      return;
  }
}

void Connection::open_stream(const Message& m) {
  std::string name = m.data;
  // The service name may arrive with a terminating NUL, which would make the comparisons below
  // fail.
  if (auto nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
  std::fprintf(stderr, "fakeheadset: open %s\n", name.c_str());

  const uint32_t remote = m.arg0;
  std::optional<ShellRequest> shell = parse_shell_service(name);
  const bool sync = name == "sync:";
  const std::optional<int> tcpip = parse_tcpip_service(name);
  if (!shell && !sync && !tcpip) {
    send({A_CLSE, 0, remote, {}});
    return;
  }
  const uint32_t local = next_id_++;
  auto stream = std::make_shared<Stream>(*this, local, remote, /*discard_input=*/!sync);
  streams_[local] = stream;
  // Sent before the service thread starts, so the host learns our id before any data from the
  // stream.
  send({A_OKAY, local, remote, {}});
  {
    std::lock_guard<std::mutex> lock(services_mu_);
    // Counted before the thread exists, so run() cannot see zero while a service is still
    // starting.
    ++running_services_;
  }
  std::thread([this, stream, shell, sync, tcpip] {
    if (sync) {
      serve_sync(device_, *stream);
    } else if (tcpip) {
      serve_tcpip(device_, *stream, *tcpip);
    } else {
      serve_shell(device_, *stream, *shell);
    }
    stream->close();
    // The waiter in run() may destroy this connection as soon as it wakes.
    std::unique_lock<std::mutex> lock(services_mu_);
    --running_services_;
    // Passes the lock on to be held until the thread exits, so run() cannot read the lowered count
    // before then.
    std::notify_all_at_thread_exit(services_cv_, std::move(lock));
  }).detach();
}

}  // namespace fakeheadset
