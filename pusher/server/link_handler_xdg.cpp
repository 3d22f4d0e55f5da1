// The handler through xdg-utils: `xdg-mime query default` and `xdg-mime default`, run
// without a shell; they read and write the user's mimeapps.list.
#include "base/path_search.h"
#include "headset/process.h"
#include "server/link_handler.h"

namespace vxp {

namespace {

constexpr const char* DESKTOP_ID = "vexmoor-push.desktop";
// The maps' one-click links and the playlists'.
constexpr const char* MIMES[] = {"x-scheme-handler/beatsaver", "x-scheme-handler/bsplaylist"};
constexpr std::chrono::seconds LIMIT{10};

std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

// xdg-mime as PATH finds it; the runner takes a full path.
std::string xdg_mime() {
  const auto found = find_on_path("xdg-mime");
  if (!found) throw LinkHandlerError("xdg-mime is not installed (xdg-utils)");
  return found->string();
}

}  // namespace

bool is_link_handler(ProcessRunner& runner) {
  try {
    const std::string tool = xdg_mime();
    for (const char* mime : MIMES) {
      const ProcessResult r = runner.run({tool, "query", "default", mime}, LIMIT);
      if (r.returncode != 0 || first_line(r.std_out) != DESKTOP_ID) return false;
    }
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

void make_link_handler(ProcessRunner& runner) {
  ProcessResult r;
  try {
    r = runner.run({xdg_mime(), "default", DESKTOP_ID, MIMES[0], MIMES[1]}, LIMIT);
  } catch (const LinkHandlerError&) {
    throw;
  } catch (const std::runtime_error& e) {
    throw LinkHandlerError(std::string("xdg-mime did not run: ") + e.what());
  }
  if (r.returncode != 0) throw LinkHandlerError("xdg-mime failed: " + first_line(r.std_err));
}

}  // namespace vxp
