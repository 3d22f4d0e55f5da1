#include "headset/install.h"

#include <mutex>
#include <sstream>

#include "base/text.h"
#include "base/utf8_path.h"
#include "headset/install_commands.h"
#include "headset/process.h"

namespace vxp {

namespace {

// One staging folder per process: installs take turns from the first staging removal to the
// end of the final move. Status requests never take this lock.
std::mutex install_turn;
unsigned long installs_made = 0;  // guarded by install_turn

// The text shown for a failed device command: its standard error, else what the tool printed
// on standard output (adb writes its own failures there, and without shell_v2 so does the
// headset's shell), else the fixed text.
std::string failure_text(const AdbResult& r, bool push, const char* fallback) {
  if (auto err = trim(r.std_err); !err.empty()) return err;
  std::string out;
  if (push) {
    std::istringstream lines(r.std_out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("adb: error:", 0) == 0) out += (out.empty() ? "" : "\n") + line;
    }
  } else {
    out = r.std_out;
  }
  out = trim(out);
  return out.empty() ? fallback : out;
}

// The final move ends with "echo ok". Without shell_v2 the headset's error messages arrive on
// standard output too, and they name the map's paths: a map called "Book of Days" would make a
// plain search for "ok" take a failed move for a success. So the move succeeded only when a
// line of its output is exactly "ok", as echo prints it.
bool has_ok_line(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line == "ok") return true;
  }
  return false;
}

// A command whose outcome changes nothing for the install: a failure or a time-out is let go.
void run_best_effort(const HeadsetBridge& bridge, const std::string& command) {
  try {
    bridge.run({"shell", command});
  } catch (const AdbTimeout&) {
  } catch (const AdbStartError&) {
  }
}

}  // namespace

void install_map(const HeadsetBridge& bridge, const std::filesystem::path& folder,
                 const std::string& target, const std::string& name,
                 std::chrono::milliseconds push_timeout) {
  // Copy into the staging folder, then swap it into place.
  std::lock_guard<std::mutex> turn(install_turn);
  const InstallPaths paths = install_paths(target, name, current_process_id(), ++installs_made);
  const std::string& staging = paths.staging;
  const std::string remove_staging = remove_staging_command(paths);
  run_best_effort(bridge, sweep_stale_command(paths));
  AdbResult copy;
  try {
    bridge.run({"shell", remove_staging});
    copy = bridge.run({"push", utf8_of(folder), staging}, push_timeout);
  } catch (const AdbTimeout&) {
    bridge.run({"shell", remove_staging});
    throw InstallError("adb push timed out");
  }
  if (copy.returncode != 0) {
    bridge.run({"shell", remove_staging});
    throw InstallError(failure_text(copy, true, "adb push failed"));
  }
  AdbResult move;
  try {
    move = bridge.run({"shell", final_move_command(paths)});
  } catch (const AdbTimeout&) {
    throw InstallError("adb move timed out");
  }
  if (!has_ok_line(move.std_out)) {
    throw InstallError(failure_text(move, false, "adb move failed"));
  }
  // The new map is in place. A removal of the old one cut off by its limit leaves the rest
  // aside, for the sweep of a later install.
  run_best_effort(bridge, remove_aside_command(paths));
}

}  // namespace vxp
