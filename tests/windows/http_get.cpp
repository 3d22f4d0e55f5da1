// A plain HTTP GET for the Windows package's check, run under Wine: a Windows program, so the
// service's check of a connection's owner (a process of the same user) finds one, as it does
// for a browser on Windows. Usage: http_get PORT PATH. Writes the body to standard output;
// exits 0 on 200, 1 on another status, 2 when nothing answered.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: http_get PORT PATH\n");
    return 2;
  }
  httplib::Client client("127.0.0.1", std::atoi(argv[1]));
  client.set_connection_timeout(5);
  client.set_read_timeout(5);
  const auto reply = client.Get(argv[2]);
  if (!reply) return 2;
  std::fwrite(reply->body.data(), 1, reply->body.size(), stdout);
  return reply->status == 200 ? 0 : 1;
}
