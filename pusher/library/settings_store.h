// The user's settings, kept by the service so that every page of it sees the same ones,
// whatever port it was served on: the help card's state, the chosen headset, names and
// Wi-Fi addresses of headsets by serial, the library's sort order.
// One store per service; thread-safe (one lock around each read-change-write).
#pragma once

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace vxp {

// The settings file's format; a file of a later version is read for the keys known here, and
// the keys it has beyond them are written back unchanged.
inline constexpr int SETTINGS_VERSION = 1;
// A larger file is not read (it is kept aside as an unreadable one).
inline constexpr size_t MAX_SETTINGS_FILE = 64 * 1024;
// The most headsets a map of names or addresses holds.
inline constexpr size_t MAX_SETTINGS_HEADSETS = 64;
// The longest name a headset may be given, in characters.
inline constexpr size_t MAX_HEADSET_NAME = 40;

// A change refused: not an object, a key not known, a value of the wrong kind or out of
// bounds. what() says which, in words for the page.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SettingsStore {
 public:
  // `file`: the settings file (its folder is made when first written); empty keeps the
  // settings in memory only, for as long as the store lives.
  explicit SettingsStore(std::filesystem::path file = {});

  // Every known key with its value, defaults for those not set:
  // {"help_dismissed": false, "device": null, "device_names": {}, "wifi_addresses": {},
  //  "library_sort": null}. The file is read afresh, so a change made by another service on
  // the same file shows. An unreadable file reads as defaults (and says so on stderr).
  nlohmann::json get() const;

  // Applies `patch`, an object of known keys: each value replaces the key's (null resets it),
  // but for "device_names" and "wifi_addresses", whose entries are set one by one (a null
  // entry removes that serial). Returns the settings afterwards, as get() does. Throws
  // SettingsError for bad input (nothing changes), std::system_error when the file cannot be
  // written. An unreadable file is kept aside beside it before the new one is written.
  nlohmann::json change(const nlohmann::json& patch);

  // The service's own note of a headset's Wi-Fi address (`address` "a.b.c.d:port"): under its
  // USB serial `serial`, the same address under another serial forgotten, as it now names
  // this headset; without a serial (a headset reached by its address alone) under the address
  // itself, unless a headset already has it. A full map leaves the address unremembered.
  // Failures to write go to stderr only.
  void remember_wifi(const std::optional<std::string>& serial, const std::string& address);

 private:
  // The file's settings, every known key validated (bad ones dropped); `unreadable` is set
  // when the file is there but cannot be used at all.
  nlohmann::json read_file(bool& unreadable) const;
  nlohmann::json change_locked(const nlohmann::json& patch);
  // Writes `words` to stderr unless they were the last said ("" says nothing).
  void complain(const std::string& words) const;

  std::filesystem::path file_;
  mutable std::mutex mu_;
  nlohmann::json memory_;          // the settings when there is no file
  mutable std::string complaint_;  // why the file was last found unreadable
};

// The settings file below the user's settings folder (base/config_dir.h).
std::filesystem::path default_settings_file();

}  // namespace vxp
