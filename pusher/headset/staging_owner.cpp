/*
 * Builds, once per process, the owner name that tells this process on this computer from others.
 */
#include "headset/staging_owner.h"

#include <cctype>

#include "base/sha1.h"
#include "headset/process.h"

namespace vxp {

const std::string& host_mark() {
  static const std::string mark = [] {
    const std::string identity = machine_identity();
    if (identity.empty()) return std::string();
    // Hashed: the headset never sees the machine's id itself.
    Sha1 sha;
    // The fixed prefix makes this hash differ from a plain SHA-1 of the identity.
    sha.add("vexmoor-push staging owner\n" + identity);
    std::string hex = sha.hex().substr(0, 8);
    for (auto& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
  }();
  return mark;
}

const std::string& staging_owner() {
  // Mark "1a2b3c4d" and process 42 give "1a2b3c4d-42"; without a mark, just "42".
  static const std::string owner =
      (host_mark().empty() ? "" : host_mark() + "-") + std::to_string(current_process_id());
  return owner;
}

}  // namespace vxp
