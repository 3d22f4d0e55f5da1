#include "server/screened_server.h"

#include "server/peer_user.h"
#include "server/replies.h"
#include "server/request_head.h"
#include "server/socket_stream.h"
#include "server/thread_per_connection.h"

namespace vxp {

void ScreenedServer::widen_backlog() {
  ::listen(svr_sock_, limits_.backlog);
}

void ScreenedServer::drop_waiting_heads() {
  std::lock_guard<std::mutex> lock(mu_);
  for (Waiting& w : waiting_) {
    if (!w.dropped) shut_down(w.sock);
    w.dropped = true;
  }
}

Head ScreenedServer::await_head(socket_t sock) {
  std::list<Waiting>::iterator self;
  {
    std::lock_guard<std::mutex> lock(mu_);
    self = waiting_.insert(waiting_.end(), Waiting{sock});
    // The sockets in the list stay open until their own thread takes them out, so shutting
    // one down here never touches a descriptor that has been reused.
    std::size_t live = 0;
    for (const Waiting& w : waiting_) live += w.dropped ? 0 : 1;
    for (auto it = waiting_.begin(); live > limits_.max_waiting_heads && it != self; ++it) {
      if (it->dropped) continue;
      shut_down(it->sock);
      it->dropped = true;
      --live;
    }
  }
  const Head head = wait_for_head(sock, limits_.head);
  std::lock_guard<std::mutex> lock(mu_);
  const bool dropped = self->dropped;
  waiting_.erase(self);
  return dropped ? Head::gone : head;
}

bool ScreenedServer::process_and_close_socket(socket_t sock) {
  struct Slot {
    ScreenedServer& s;
    bool over;
    explicit Slot(ScreenedServer& server) : s(server) {
      std::lock_guard<std::mutex> lock(s.mu_);
      over = ++s.active_ > s.limits_.max_connections;
    }
    ~Slot() {
      std::lock_guard<std::mutex> lock(s.mu_);
      --s.active_;
    }
  } slot(*this);

  // Without a thread of its own this runs on the accepting thread, which must not wait.
  if (slot.over || ThreadPerConnection::refusing()) {
    refuse_and_close(sock, raw_refusal(503), false);
    return false;
  }
  // Another account's program is refused before anything of its request is read.
  if (!peer_is_own_user(sock)) {
    refuse_and_close(sock, raw_refusal(403, "other_user",
                                       "Only programs of the account that runs Vexmoor Push "
                                       "may use it."));
    return false;
  }
  switch (await_head(sock)) {
    case Head::complete:
      break;
    case Head::too_large:
      refuse_and_close(sock, raw_refusal(431));
      return false;
    case Head::too_slow:
      refuse_and_close(sock, raw_refusal(408));
      return false;
    case Head::gone:
      close_socket(sock);
      return false;
  }
  SocketStream stream(sock, limits_.read_limit, limits_.write_limit);
  bool closed = false;
  const bool ok = process_request(stream, true, closed, nullptr);
  shut_down(sock);
  close_socket(sock);
  return ok;
}

}  // namespace vxp
