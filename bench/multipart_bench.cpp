// The HTTP library's multipart reader against a raw read of the same body, side by side in
// one run: a 290 MB upload (one file part, as the page sends a map) posted over loopback to a
// server in this process, read once as a form (the parts' content handed on, as the upload
// does) and once as plain content, in turn. Prints the medians and their ratios (goal: the
// server's reading at most 1.2). Uses <httplib.h> alone, so the same file builds against any build
// of the library.
//   bench_multipart [runs] [megabytes]
#include <httplib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string random_bytes(size_t n) {
  std::mt19937_64 gen(7);
  std::string s(n, '\0');
  for (size_t i = 0; i + 8 <= n; i += 8) {
    const uint64_t v = gen();
    std::memcpy(&s[i], &v, 8);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const size_t megabytes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 290;
  const std::string boundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";
  const std::string body = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"map\"; "
                           "filename=\"Big Map.zip\"\r\nContent-Type: application/zip\r\n\r\n" +
                           random_bytes(megabytes * 1000 * 1000) + "\r\n--" + boundary + "--\r\n";

  httplib::Server server;
  size_t got = 0;
  double read_ms = 0, read_cpu_ms = 0;  // the handler's reading, in wall and thread CPU time
  auto timed = [&](const std::function<void()>& read) {
    timespec c0{}, c1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    const auto t0 = Clock::now();
    read();
    read_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    read_cpu_ms = (c1.tv_sec - c0.tv_sec) * 1e3 + (c1.tv_nsec - c0.tv_nsec) / 1e6;
  };
  server.Post("/form", [&](const httplib::Request&, httplib::Response& res,
                           const httplib::ContentReader& reader) {
    got = 0;
    timed([&] {
      reader([](const httplib::MultipartFormData&) { return true; },
             [&](const char*, size_t n) {
               got += n;
               return true;
             });
    });
    res.set_content("ok", "text/plain");
  });
  server.Post("/raw", [&](const httplib::Request&, httplib::Response& res,
                          const httplib::ContentReader& reader) {
    got = 0;
    timed([&] {
      reader([&](const char*, size_t n) {
        got += n;
        return true;
      });
    });
    res.set_content("ok", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(600, 0);
  client.set_write_timeout(600, 0);
  struct Times {
    std::vector<double> wall, read, cpu;
  };
  auto post = [&](const char* path, const char* type, size_t want, Times& t, bool keep) {
    const auto t0 = Clock::now();
    // Streamed from the body in place, 1 MiB at a time, as a browser sends a file: the
    // client's own copies stay out of the figures.
    auto r = client.Post(
        path, body.size(),
        [&](size_t offset, size_t length, httplib::DataSink& sink) {
          return sink.write(body.data() + offset, std::min<size_t>(length, 1 << 20));
        },
        type);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!r || r->status != 200 || got < want) {
      std::fprintf(stderr, "bench_multipart: %s failed\n", path);
      std::exit(1);
    }
    if (keep) t.wall.push_back(ms), t.read.push_back(read_ms), t.cpu.push_back(read_cpu_ms);
  };
  const std::string form_type = "multipart/form-data; boundary=" + boundary;
  Times form, raw;
  for (int i = 0; i <= runs; ++i) {  // the first pair warms up
    post("/form", form_type.c_str(), megabytes * 1000 * 1000, form, i > 0);
    post("/raw", "application/octet-stream", body.size(), raw, i > 0);
  }
  std::printf("%zu MB body, medians of %d, form / raw read:\n", megabytes, runs);
  auto line = [](const char* what, const std::vector<double>& f, const std::vector<double>& r,
                 const char* goal) {
    const double ratio = median(f) / median(r);
    std::printf("  %-34s form %8.1f ms  raw %8.1f ms  ratio %.3f%s\n", what, median(f), median(r),
                ratio, goal);
  };
  line("request, client's wall time", form.wall, raw.wall, "");
  // The server's reading is what an upload waits for; its CPU time shows what the reader
  // itself costs beyond the copy out of the socket.
  const double ratio = median(form.read) / median(raw.read);
  line("server's reading, wall time", form.read, raw.read,
       ratio <= 1.2 ? " (goal <= 1.20 met)" : " (goal <= 1.20 MISSED)");
  line("server's reading, its thread's CPU", form.cpu, raw.cpu, "");
  server.stop();
  serving.join();
  return 0;
}
