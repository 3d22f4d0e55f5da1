/*
 * Builds the name of a new backup file and checks names that come from outside, so that they stay
 * plain ".zip" names within one folder.
 */
#include "library/backup_folder.h"

#include <cstdio>

namespace vxp {

bool backup_file_name(const std::string& name) {
  // Five bytes are the least: one character and ".zip". The leading dot rules out hidden files.
  if (name.size() < 5 || name.size() > 255 || name[0] == '.') return false;
  // Unsigned, so that UTF-8 bytes above 0x7F are not taken for control characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  std::string tail = name.substr(name.size() - 4);
  for (auto& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".zip";
}

std::string backup_file_for(const std::string& model, std::time_t when) {
  std::string safe;
  for (unsigned char c : model) {
    const bool refused =
        c < 0x20 || c == 0x7F || std::string("<>:\"/\\|?*").find(c) != std::string::npos;
    safe += refused ? '_' : static_cast<char>(c);
  }
  while (!safe.empty() && (safe.back() == ' ' || safe.back() == '.')) safe.pop_back();
  while (!safe.empty() && (safe.front() == ' ' || safe.front() == '.')) safe.erase(0, 1);
  if (safe.empty()) safe = "Quest";
  const std::tm local = local_time(when);
  char stamp[32];
  // Dots part the time because backup_file_name() refuses colons.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local);
  return safe + " " + stamp + ".zip";
}

}  // namespace vxp
