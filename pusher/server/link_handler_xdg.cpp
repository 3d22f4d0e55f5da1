// The handler through xdg-utils: `xdg-mime query default` and `xdg-mime default`, run
// without a shell; they read and write the user's mimeapps.list.
#include "headset/process.h"
#include "server/link_handler.h"

namespace vxp {

namespace {

constexpr const char* DESKTOP_ID = "vexmoor-push.desktop";
constexpr const char* MIME = "x-scheme-handler/beatsaver";
constexpr std::chrono::seconds LIMIT{10};

std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

bool is_link_handler(ProcessRunner& runner) {
  try {
    const ProcessResult r = runner.run({"xdg-mime", "query", "default", MIME}, LIMIT);
    return r.returncode == 0 && first_line(r.std_out) == DESKTOP_ID;
  } catch (const std::runtime_error&) {
    return false;
  }
}

void make_link_handler(ProcessRunner& runner) {
  ProcessResult r;
  try {
    r = runner.run({"xdg-mime", "default", DESKTOP_ID, MIME}, LIMIT);
  } catch (const std::runtime_error& e) {
    throw LinkHandlerError(std::string("xdg-mime did not run: ") + e.what());
  }
  if (r.returncode != 0) throw LinkHandlerError("xdg-mime failed: " + first_line(r.std_err));
}

}  // namespace vxp
