// clang-format off: winsock2.h before windows.h, iphlpapi.h after both.
#include <iphlpapi.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <memory>
#include <optional>
#include <vector>

#include "server/peer_user.h"

namespace vxp {

namespace {

struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h) CloseHandle(h);
  }
};

// The user (SID) that `process`'s token runs as, in `out`.
bool user_of(HANDLE process, std::vector<char>& out) {
  Handle token;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token.h)) return false;
  DWORD size = 0;
  GetTokenInformation(token.h, TokenUser, nullptr, 0, &size);
  if (size == 0) return false;
  out.resize(size);
  return GetTokenInformation(token.h, TokenUser, out.data(), size, &size) != 0;
}

// The process that owns the IPv4 connection whose own end is `peer` and other end `own`.
std::optional<DWORD> owner_pid(const sockaddr_in& peer, const sockaddr_in& own) {
  std::vector<char> table;
  DWORD size = 0;
  for (int tries = 0; tries < 4; ++tries) {
    const DWORD rc = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE,
                                         AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    if (rc == NO_ERROR && !table.empty()) break;
    if (rc != ERROR_INSUFFICIENT_BUFFER && rc != NO_ERROR) return std::nullopt;
    table.resize(size + 4096);  // room for connections opened meanwhile
    size = static_cast<DWORD>(table.size());
  }
  if (table.empty()) return std::nullopt;
  const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
  for (DWORD i = 0; i < t->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& r = t->table[i];
    // The ports sit in the low 16 bits, in network order, as in sockaddr_in.
    if (r.dwLocalAddr == peer.sin_addr.s_addr && (r.dwLocalPort & 0xffff) == peer.sin_port &&
        r.dwRemoteAddr == own.sin_addr.s_addr && (r.dwRemotePort & 0xffff) == own.sin_port) {
      return r.dwOwningPid;
    }
  }
  return std::nullopt;
}

}  // namespace

bool peer_is_own_user(socket_t sock) {
  sockaddr_in peer{}, own{};
  int len = sizeof peer;
  if (getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return false;
  len = sizeof own;
  if (getsockname(sock, reinterpret_cast<sockaddr*>(&own), &len) != 0) return false;
  if (peer.sin_family != AF_INET || own.sin_family != AF_INET) return false;
  const auto pid = owner_pid(peer, own);
  if (!pid) return false;
  Handle process;
  process.h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *pid);
  if (!process.h) return false;
  std::vector<char> theirs, ours;
  if (!user_of(process.h, theirs) || !user_of(GetCurrentProcess(), ours)) return false;
  return EqualSid(reinterpret_cast<TOKEN_USER*>(theirs.data())->User.Sid,
                  reinterpret_cast<TOKEN_USER*>(ours.data())->User.Sid) != 0;
}

}  // namespace vxp
