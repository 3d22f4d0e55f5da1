/*
 * Finds the user who owns the client's end of a TCP connection on this computer and compares it
 * with the user this service runs as. ends_of reads both addresses of our socket; the lookups then
 * search with the two swapped, because the socket wanted is the client's. The kernel is asked
 * directly over netlink first, and the /proc table is read when that gives no owner. Each step
 * that fails yields no value, and no value ends as false.
 */
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "base/eintr.h"
#include "base/scoped_fd.h"
#include "server/peer_user.h"

namespace vxp {

namespace {

// Both ends as seen from our socket: `peer` is the client's address, `own` is ours.
// sockaddr_storage has room for IPv4 and IPv6 alike.
struct Ends {
  sockaddr_storage peer{}, own{};
};

std::optional<Ends> ends_of(socket_t sock) {
  Ends e;
  socklen_t len = sizeof e.peer;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&e.peer), &len) != 0) return std::nullopt;
  // The calls overwrite `len` with the length they stored, so it is set anew before the second
  // one.
  len = sizeof e.own;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&e.own), &len) != 0) return std::nullopt;
  if (e.peer.ss_family != e.own.ss_family) return std::nullopt;
  if (e.peer.ss_family != AF_INET && e.peer.ss_family != AF_INET6) return std::nullopt;
  return e;
}

// Puts an address and port into a sock_diag socket id's half.
void fill(const sockaddr_storage& a, __be16& port, __be32* addr) {
  // Address and port are copied in network order, as sock_diag expects them. IPv4 fills only the
  // first of the four address words; the others stay zero from the caller's msg{}.
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    port = v4.sin_port;
    std::memcpy(addr, &v4.sin_addr, sizeof v4.sin_addr);
  } else {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    port = v6.sin6_port;
    std::memcpy(addr, &v6.sin6_addr, sizeof v6.sin6_addr);
  }
}

// The owner of the socket whose own end is `e.peer` and other end `e.own`: the client's.
std::optional<uid_t> owner_by_sock_diag(const Ends& e) {
  ScopedFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd.valid()) return std::nullopt;
  struct {
    nlmsghdr head;
    inet_diag_req_v2 req;
  } msg{};
  msg.head.nlmsg_len = sizeof msg;
  msg.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // Without a dump flag this asks for the one socket that matches the id, not for a list.
  msg.head.nlmsg_flags = NLM_F_REQUEST;
  msg.req.sdiag_family = static_cast<__u8>(e.peer.ss_family);
  msg.req.sdiag_protocol = IPPROTO_TCP;
  // All state bits are set, so no TCP state is excluded.
  msg.req.idiag_states = ~0u;
  fill(e.peer, msg.req.id.idiag_sport, msg.req.id.idiag_src);
  fill(e.own, msg.req.id.idiag_dport, msg.req.id.idiag_dst);
  // No cookie is known for the client's socket, so the kernel is told to match by addresses and
  // ports alone.
  msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  // The port id left at zero addresses the kernel.
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof msg)) {
    return std::nullopt;
  }
  alignas(nlmsghdr) char buf[8192];
  const ssize_t n = retry_on_eintr([&] { return ::recv(fd.get(), buf, sizeof buf, 0); });
  if (n <= 0) return std::nullopt;
  auto* h = reinterpret_cast<nlmsghdr*>(buf);
  // The first message decides: an error or a short one gives no owner, a full one gives the uid.
  // The length is checked before the body is read as inet_diag_msg.
  for (int left = static_cast<int>(n); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // NLMSG_ERROR: not found
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
    const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    return d->idiag_uid;
  }
  return std::nullopt;
}

// /proc/net/tcp's form of an address and port: the address's bytes as 32-bit words in the
// host's order, in hex, then ":" and the port in hex.
std::string proc_form(const sockaddr_storage& a) {
  char out[64];
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    std::snprintf(out, sizeof out, "%08X:%04X", v4.sin_addr.s_addr, ntohs(v4.sin_port));
    return out;
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
  uint32_t w[4];
  std::memcpy(w, &v6.sin6_addr, sizeof w);
  std::snprintf(out, sizeof out, "%08X%08X%08X%08X:%04X", w[0], w[1], w[2], w[3],
                ntohs(v6.sin6_port));
  return out;
}

std::optional<uid_t> owner_by_proc(const Ends& e) {
  std::ifstream table(e.peer.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6");
  // The table lists each socket from its own side, so the client's row has our `peer` as its local
  // address.
  const std::string local = proc_form(e.peer), remote = proc_form(e.own);
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    std::istringstream in(line);
    std::string slot, l, r, state, queues, timer, retransmits;
    uid_t uid = 0;
    // The uid is the eighth column, so the seven before it are read only to get past them. A line
    // that does not fit is skipped; a table that cannot be opened has no lines and gives no owner.
    if (!(in >> slot >> l >> r >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (l == local && r == remote) return uid;
  }
  return std::nullopt;
}

}  // namespace

bool peer_is_own_user(socket_t sock) {
  const auto ends = ends_of(sock);
  if (!ends) return false;
  auto owner = owner_by_sock_diag(*ends);
  if (!owner) owner = owner_by_proc(*ends);
  // The owner must be known before it is compared, so an unidentified client is refused.
  return owner && *owner == ::geteuid();
}

}  // namespace vxp
