#include "headset/install.h"

#include <algorithm>
#include <future>
#include <sstream>

#include "base/text.h"
#include "base/utf8_path.h"
#include "headset/ended_moves.h"
#include "headset/failure_words.h"
#include "headset/install_commands.h"
#include "headset/process.h"
#include "headset/removed_maps.h"
#include "headset/staging_owner.h"

namespace vxp {

namespace {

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

// A failed command as the user sees it: the cause the tool's words end with (never a path),
// else `fallback`, then `suffix`; the words themselves as details. A headset that went away
// has words of its own (its clean-up could not have reached it either).
InstallError failure(const std::string& words, const char* fallback, const std::string& suffix) {
  const std::string details = words == fallback ? std::string() : words;
  if (tells_of_lost_headset(words)) return InstallError(HEADSET_LOST_DURING_COPY, details, true);
  return InstallError(plain_cause(words).value_or(fallback) + suffix, details);
}

// adb names a file it failed to copy by its host path, inside the service's temporary work
// folder; the user knows it by its place in the map.
std::string without_prefix(std::string text, const std::string& prefix) {
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) {
    text.erase(at, prefix.size());
  }
  return text;
}

}  // namespace

void put_back_aside_maps(const HeadsetBridge& bridge, const std::string& target) {
  run_best_effort(bridge,
                  tidy_asides_command(target, staging_owner(), ended_moves_asides(), false) + "; " +
                      sweep_removed_command(target));
}

void remove_ended_copies_leftovers(const HeadsetBridge& bridge, const std::string& target) {
  if (host_mark().empty()) return;
  std::string listing;
  try {
    listing = bridge.run({"shell", marked_names_command(target, host_mark())}).std_out;
  } catch (const AdbTimeout&) {
    return;
  } catch (const AdbStartError&) {
    return;
  }
  std::string command;
  for (const long pid : pids_in_marked_names(listing, host_mark())) {
    if (pid == current_process_id() || process_alive(pid)) continue;
    command += (command.empty() ? "" : "; ") +
               ended_owner_command(target, host_mark() + "-" + std::to_string(pid));
  }
  if (!command.empty()) run_best_effort(bridge, command);
}

HeadsetInstall::HeadsetInstall(const HeadsetBridge& bridge, std::string target,
                               unsigned long number)
    : bridge_(bridge),
      target_(std::move(target)),
      number_(number),
      tag_(new_marker()),
      paths_(install_paths(target_, "", staging_owner(), number_, tag_)) {}

void HeadsetInstall::prepare() {
  // The sweep and the free-space question run beside the removal: they touch other folders.
  // Only when the answer says the map may not fit is it asked again, since a leftover staging
  // folder may have held the difference.
  auto sweeping = std::async(std::launch::async, [this] {
    run_best_effort(bridge_, sweep_stale_command(paths_, staging_owner(), ended_moves_asides()));
  });
  auto asking = std::async(std::launch::async, [this] { return ask_free_space(); });
  try {
    bridge_.run({"shell", remove_staging_command(paths_)});
  } catch (...) {
    removal_failed_ = std::current_exception();
  }
  free_ = asking.get();
  sweeping.get();
  staging_may_have_held_space_ = !removal_failed_;
}

std::optional<uint64_t> HeadsetInstall::ask_free_space() const {
  try {
    return vxp::free_space(bridge_, paths_.parent);
  } catch (const std::exception&) {
    return std::nullopt;  // unknown: the copy itself will tell
  }
}

void HeadsetInstall::recount_free_space() {
  staging_may_have_held_space_ = false;
  copied_since_asked_ = 0;
  free_ = ask_free_space();
}

bool HeadsetInstall::fits(uint64_t bytes) {
  if (removal_failed_) return true;  // copy() answers for the failed removal first
  auto estimate = [this] { return *free_ - std::min(*free_, copied_since_asked_); };
  if (free_ && bytes > estimate() && (staging_may_have_held_space_ || copied_since_asked_ > 0)) {
    recount_free_space();
  }
  return !free_ || bytes <= estimate();
}

void HeadsetInstall::copy(const std::filesystem::path& folder, const FolderFiles& files,
                          const CopyLimits& limits,
                          const std::function<void(uint64_t, uint64_t)>& on_progress,
                          const CancelFlag* cancel) {
  if (removal_failed_) {
    try {
      std::rethrow_exception(removal_failed_);
    } catch (const AdbTimeout&) {
      throw InstallError("adb staging removal timed out" + clean_up());
    }
  }
  AdbResult r;
  try {
    r = copy_map(bridge_, folder, paths_.staging, files, limits, on_progress, cancel);
  } catch (const AdbTimeout&) {
    throw InstallError("adb push timed out" + clean_up());
  } catch (const ProcessCancelled&) {
    const std::string left = clean_up();
    throw InstallCancelled(left.empty() ? "cancelled" : "cancelled" + left);
  }
  if (r.returncode != 0) {
    const std::string words =
        without_prefix(failure_text(r, true, "adb push failed"),
                       utf8_of(folder) + char(std::filesystem::path::preferred_separator));
    throw failure(words, "adb push failed", clean_up());
  }
  copied_since_asked_ += files.total;
}

std::string HeadsetInstall::clean_up() const {
  try {
    bridge_.run({"shell", remove_staging_command(paths_)});
    return "";
  } catch (const AdbTimeout&) {
    return " (removing the staging folder afterwards timed out)";
  } catch (const AdbStartError&) {
    return " (the staging folder could not be removed afterwards)";
  }
}

std::optional<ScannedFolder> HeadsetInstall::move_into_place(const std::string& name) {
  // Each move has an aside folder of its own: an earlier map's, left by a removal cut off, is
  // never in the way.
  tag_ = new_marker();
  paths_ = install_paths(target_, name, staging_owner(), number_, tag_);
  // Once the move has printed "ok" the new map is in place: the same command then reads the
  // new folder's state (so the map list need not look at it again) and removes the old map.
  // A removal cut off by the limit leaves the rest aside, for the sweep of a later install;
  // what was printed before then still tells whether the move succeeded.
  const std::string marker = new_marker();
  const std::string command = final_move_command(paths_) + " && { " +
                              folder_scan_command(target_, name, marker) + "; " +
                              remove_aside_command(paths_) + "; }";
  std::string printed;
  RunOptions options(bridge_.default_timeout());
  options.on_output = [&](std::string_view piece) { printed += piece; };
  AdbResult move;
  MoveUnderWay under_way(paths_.aside.substr(paths_.aside.rfind('/') + 1));
  try {
    move = bridge_.run({"shell", command}, options);
  } catch (const AdbTimeout&) {
    if (has_ok_line(normalize_newlines(printed))) return std::nullopt;
    throw InstallError("adb move timed out");
  }
  // Printed "ok" and ended well: the old map, if any, is gone with its aside folder.
  if (move.returncode == 0 && has_ok_line(move.std_out)) under_way.done();
  if (!has_ok_line(move.std_out)) {
    throw failure(failure_text(move, false, "adb move failed"), "adb move failed", "");
  }
  try {
    Scan scan = parse_scan(move.std_out, marker);
    if (auto it = scan.folders.find(name); it != scan.folders.end()) return std::move(it->second);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace vxp
