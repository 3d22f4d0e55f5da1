// An httplib::Stream over a connected socket, with a limit on each read and each write. Unlike
// the library's own, it stays writable after the client has closed its sending side, so a
// client that half-closes after its request still gets the reply. Used by one thread.
#pragma once

#include <httplib.h>

#include <chrono>

namespace vxp {

class SocketStream final : public httplib::Stream {
 public:
  SocketStream(socket_t sock, std::chrono::milliseconds read_limit,
               std::chrono::milliseconds write_limit);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

 private:
  socket_t sock_;
  std::chrono::milliseconds read_limit_, write_limit_;
};

}  // namespace vxp
