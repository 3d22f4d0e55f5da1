/*
 * Turns a relative path into a reply in two stages: the text of the path is checked first, then
 * its links are resolved and the result is compared with the resolved folder. A refused path, a
 * missing file and one that can't be opened all get the same 404.
 */
#include "server/static_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>

namespace vxp {

namespace fs = std::filesystem;

namespace {

// "css/app.css" passes; "css//app.css" and "../app.css" do not.
bool safe_relative(const std::string& rel) {
  if (rel.empty() || rel.front() == '/') return false;
  if (rel.find('\0') != std::string::npos || rel.find('\\') != std::string::npos) return false;
  std::istringstream in(rel);
  for (std::string seg; std::getline(in, seg, '/');) {
    if (seg.empty() || seg == "." || seg == "..") return false;
  }
  // getline yields no empty segment after a final slash: "css/" gives just "css", so it needs this
  // check.
  return rel.back() != '/';
}

void not_found(httplib::Response& res) {
  res.status = 404;
  res.set_content("Not Found", "text/plain; charset=utf-8");
}

}  // namespace

std::string content_type_for(const std::string& name) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // Only the last extension counts, in lower case: "app.min.JS" is looked up as ".js".
  std::string ext = fs::path(name).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

void serve_static_file(const fs::path& dir, const std::string& relative, httplib::Response& res) {
  if (!safe_relative(relative)) return not_found(res);
  std::error_code ec;
  fs::path root = fs::canonical(dir, ec);
  if (ec) return not_found(res);
  fs::path file = fs::canonical(root / relative, ec);
  if (ec || !fs::is_regular_file(file, ec)) return not_found(res);
  // A link inside the folder may not lead out of it.
  auto [r, f] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  // The comparison goes by whole path components: "/srv/static2/a" differs from "/srv/static" at
  // the last one, though its text begins the same.
  if (r != root.end()) return not_found(res);
  std::ifstream in(file, std::ios::binary);
  if (!in) return not_found(res);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  res.status = 200;
  res.set_content(std::move(body), content_type_for(relative));
}

}  // namespace vxp
