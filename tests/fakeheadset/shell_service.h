// The headset's shell service: the command text runs in a real POSIX shell (mksh in a
// bubblewrap sandbox whose /sdcard is the device's host folder). Runs on its stream's thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "connection.h"
#include "device.h"

namespace fakeheadset {

struct ShellRequest {
  bool v2 = false;  // the shell protocol's framing (separate streams and the exit status)
  std::string command;
  bool exec = false;  // exec-out's raw stream: standard output alone, no framing
};

// "shell:CMD" or "shell,ARG,...:CMD" (with "v2" among the arguments for the framed protocol),
// or "exec:CMD" (exec-out); nothing for any other service name.
std::optional<ShellRequest> parse_shell_service(const std::string& name);

// The sandboxed shell's argument vector for one command text.
std::vector<std::string> sandbox_argv(const Device& device, const std::string& command);

void serve_shell(Device& device, Stream& stream, const ShellRequest& request);

}  // namespace fakeheadset
