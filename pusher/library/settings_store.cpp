/*
 * Keeps the settings as one JSON object, in a file or, when the path is empty, in memory. A table
 * gives each known key its default and its check, and reading, changing and showing all go by it.
 * Reading drops bad values key by key, while a change with one bad value is refused whole before
 * anything is stored. A change runs from the stored object through a merged copy to a whole-file
 * write under the mutex, which the private helpers expect their caller to hold.
 */
#include "library/settings_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>
#include <vector>

#include "base/config_dir.h"
#include "base/file_store.h"
#include "base/utf8_path.h"
#include "headset/device_address.h"

namespace vxp {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The sort orders the library view offers.
const std::vector<std::string> SORT_KEYS = {"title", "artist", "mapper", "added",
                                            "size",  "bpm",    "length"};

void check_flag(const json& v) {
  if (!v.is_boolean()) throw SettingsError("must be true or false");
}

void check_serial(const std::string& serial) {
  if (!valid_serial(serial)) throw SettingsError("\"" + serial + "\" is no headset serial");
}

void check_device(const json& v) {
  if (!v.is_string()) throw SettingsError("must be a headset serial");
  check_serial(v.get<std::string>());
}

// Valid UTF-8 is given (the JSON reader refuses anything else): characters are the bytes that
// do not continue one.
size_t characters(const std::string& s) {
  // UTF-8 continuation bytes have the form 10xxxxxx. "é" is the bytes C3 A9: C3 is counted and A9
  // is not, so it makes one character.
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

bool has_control(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and pass
    // for control characters below 0x20.
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // U+0080 to U+009F.
    if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) return true;
  }
  return false;
}

void check_name(const json& v) {
  if (!v.is_string()) throw SettingsError("a headset's name must be text");
  const std::string name = v.get<std::string>();
  // Emptiness is tested first because front() and back() need at least one character.
  if (name.empty() || name.front() == ' ' || name.back() == ' ') {
    throw SettingsError("a headset's name may not be empty or begin or end with a space");
  }
  if (characters(name) > MAX_HEADSET_NAME) {
    throw SettingsError("a headset's name is at most " + std::to_string(MAX_HEADSET_NAME) +
                        " characters");
  }
  if (has_control(name)) throw SettingsError("a headset's name may not hold control characters");
}

void check_address(const json& v) {
  const auto address = v.is_string() ? private_address(v.get<std::string>()) : std::nullopt;
  // The text must equal what private_address returns for it, so an address is stored in one
  // spelling and can be compared as plain text. A value that is no string leaves `address` empty,
  // and the second test, whose get would throw another kind of exception, is not reached.
  if (!address || *address != v.get<std::string>()) {
    throw SettingsError("a Wi-Fi address must be a.b.c.d:port on your own network");
  }
}

// An object of serial -> value, each value passing `check`.
void check_per_headset(const json& v, void (*check)(const json&)) {
  if (!v.is_object()) throw SettingsError("must be an object of headset serials");
  // This is the size of the whole map after merging, since change_locked passes the merged object.
  if (v.size() > MAX_SETTINGS_HEADSETS) {
    throw SettingsError("at most " + std::to_string(MAX_SETTINGS_HEADSETS) + " headsets");
  }
  for (const auto& [serial, value] : v.items()) {
    check_serial(serial);
    check(value);
  }
}

void check_names(const json& v) {
  check_per_headset(v, check_name);
}

void check_addresses(const json& v) {
  check_per_headset(v, check_address);
}

void check_sort(const json& v) {
  // contains comes before v["by"] because indexing a const JSON object by a key it lacks is not
  // allowed.
  const auto by = v.is_object() && v.contains("by") && v["by"].is_string()
                      ? std::find(SORT_KEYS.begin(), SORT_KEYS.end(), v["by"].get<std::string>())
                      : SORT_KEYS.end();
  // {"by": "bpm"} fits, as "descending" may be left out; {"by": "bpm", "x": 1} does not, as other
  // members are refused.
  const bool fits = by != SORT_KEYS.end() &&
                    std::all_of(v.items().begin(), v.items().end(), [](const auto& member) {
                      return member.key() == "by" ||
                             (member.key() == "descending" && member.value().is_boolean());
                    });
  if (!fits) {
    throw SettingsError(
        "must be {\"by\": title, artist, mapper, added, size, bpm or length, \"descending\": "
        "true or false}");
  }
}

struct Key {
  const char* name;
  json fallback;                 // the value when not set
  void (*check)(const json& v);  // throws SettingsError
  bool per_headset;              // a change sets entries one by one
};

// Built on first use and constant afterwards, so the pointers find_key returns stay valid. A key
// added here is read, checked, shown and changeable without further code, apart from its check
// function.
const std::vector<Key>& keys() {
  static const std::vector<Key> table = {
      {"help_dismissed", false, check_flag, false},
      {"device", nullptr, check_device, false},
      {"device_names", json::object(), check_names, true},
      {"wifi_addresses", json::object(), check_addresses, true},
      {"library_sort", nullptr, check_sort, false},
  };
  return table;
}

const Key* find_key(const std::string& name) {
  for (const auto& k : keys()) {
    if (name == k.name) return &k;
  }
  return nullptr;
}

// What the page sees: every known key, defaults for those not set.
json visible(const json& stored) {
  json out = json::object();
  // Goes through the table, not the stored object, so "version" and keys of a later format do not
  // reach the page.
  for (const auto& k : keys()) out[k.name] = stored.contains(k.name) ? stored[k.name] : k.fallback;
  return out;
}

// <stem>.unreadable-<UTC time>[-n]<extension> beside the file, a name not yet taken.
fs::path aside_name(const fs::path& file) {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss hms{now - day};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02u%02u-%02d%02d%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  const std::string stem = utf8_of(file.stem()) + ".unreadable-" + stamp;
  for (int n = 1;; ++n) {
    // Appended piece by piece: GCC 12 takes `"-" + std::to_string(n)` for an overlapping copy
    // at -O3 (GCC bug 105329).
    std::string name = stem;
    // The first try carries no number; the second ends in "-2" before the extension.
    if (n > 1) name.append("-").append(std::to_string(n));
    name.append(utf8_of(file.extension()));
    const fs::path aside = file.parent_path() / path_from_utf8(name);
    std::error_code ec;
    if (!fs::exists(aside, ec)) return aside;
  }
}

// The file's JSON when it is settings of some version; else `why` says what it is.
json parse_settings_file(const fs::path& file, std::string& why) {
  std::error_code ec;
  // The size is asked before the file is opened, so an oversized file is never loaded into memory.
  const auto size = fs::file_size(file, ec);
  if (ec) {
    why = ec.message();
    return {};
  }
  if (size > MAX_SETTINGS_FILE) {
    why = "larger than " + std::to_string(MAX_SETTINGS_FILE) + " bytes";
    return {};
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    why = "cannot be opened";
    return {};
  }
  // With exceptions turned off, bad JSON comes back as a discarded value, which is tested next.
  json stored = json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(),
                            nullptr, false);
  // Any whole version from 1 up is accepted, so a file of a later format still loads. The integer
  // test must precede get, which throws on a value of another type such as text.
  if (stored.is_discarded()) {
    why = "not JSON";
  } else if (!stored.is_object() || !stored.contains("version") ||
             !stored["version"].is_number_integer() || stored["version"].get<long long>() < 1) {
    why = "no settings of a known version";
  }
  return stored;
}

}  // namespace

SettingsStore::SettingsStore(fs::path file) : file_(std::move(file)), memory_(json::object()) {}

json SettingsStore::read_file(bool& unreadable) const {
  std::error_code ec;
  unreadable = false;
  // A missing file is the normal first start, not an unreadable one. When the question itself
  // fails, the code goes on to parse_settings_file, which reports the reason if it fails there
  // too.
  if (!fs::exists(file_, ec) && !ec) return json::object();
  std::string why;
  json stored = parse_settings_file(file_, why);
  if (!why.empty()) {
    unreadable = true;
    complain("settings: " + utf8_of(file_) + " is unreadable (" + why + "): the defaults are used");
    return json::object();
  }
  // One bad value costs that key only.
  std::string left_out;
  // Only known keys are checked, so unknown ones pass through untouched and can be written back.
  for (const auto& k : keys()) {
    if (!stored.contains(k.name)) continue;
    try {
      k.check(stored[k.name]);
    } catch (const SettingsError& e) {
      left_out += std::string(left_out.empty() ? "" : "; ") + k.name + " " + e.what();
      stored.erase(k.name);
    }
  }
  complain(left_out.empty() ? "" : "settings: left out of " + utf8_of(file_) + ": " + left_out);
  return stored;
}

void SettingsStore::complain(const std::string& words) const {
  // Said once, not at every status request.
  if (!words.empty() && words != complaint_) std::cerr << words << std::endl;
  // Empty words are stored as well: after a clean read the same complaint, should it return, is
  // said again.
  complaint_ = words;
}

json SettingsStore::get() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (file_.empty()) return visible(memory_);
  bool unreadable = false;
  return visible(read_file(unreadable));
}

json SettingsStore::change(const json& patch) {
  std::lock_guard<std::mutex> lock(mu_);
  return change_locked(patch);
}

json SettingsStore::change_locked(const json& patch) {
  if (!patch.is_object()) throw SettingsError("the settings must be a JSON object");
  bool unreadable = false;
  // From an unreadable file this is an empty object, so the patch is then applied to the defaults.
  const json stored = file_.empty() ? memory_ : read_file(unreadable);
  json next = stored;
  for (const auto& [name, value] : patch.items()) {
    const Key* key = find_key(name);
    if (!key) throw SettingsError("\"" + name + "\" is no setting");
    // Erasing the key resets it, because visible fills in the default for a key that is not
    // stored.
    if (value.is_null()) {
      next.erase(name);
      continue;
    }
    json merged = value;
    if (key->per_headset && value.is_object()) {
      // Starts from the entries held so far: {"A": x, "B": y} patched with {"B": null, "C": z}
      // becomes {"A": x, "C": z}. A value that is no object skips the merge and is refused by the
      // check.
      merged = next.value(name, json::object());
      for (const auto& [serial, entry] : value.items()) {
        if (entry.is_null()) {
          merged.erase(serial);
        } else {
          merged[serial] = entry;
        }
      }
    }
    try {
      // The check sees the merged result, so with 64 headsets stored a patch may add one if it
      // also removes one. A throw here leaves the stored settings as they were, since just the
      // local copy has changed.
      key->check(merged);
    } catch (const SettingsError& e) {
      throw SettingsError(name + ": " + e.what());
    }
    next[name] = std::move(merged);
  }
  // A patch that changes nothing writes nothing, and leaves an unreadable file where it is.
  if (next == stored) return visible(next);
  if (file_.empty()) {
    memory_ = next;
    return visible(next);
  }
  // The version is never lowered: a file of version 3 stays at 3, and a new one gets
  // SETTINGS_VERSION.
  next["version"] = std::max<long long>(next.value("version", 0LL), SETTINGS_VERSION);
  std::string text = next.dump(2) + "\n";
  if (text.size() > MAX_SETTINGS_FILE) {
    // Only keys of a later version can take the room: they go first.
    json known = visible(next);
    // visible leaves the version out, and a file without one would count as unreadable at the next
    // read.
    known["version"] = next["version"];
    text = known.dump(2) + "\n";
  }
  fs::create_directories(file_.parent_path());
  // Renamed before the write, which would otherwise replace the old content. If the rename throws,
  // the new settings are not written.
  if (unreadable && fs::exists(file_)) {
    const fs::path aside = aside_name(file_);
    fs::rename(file_, aside);
    std::cerr << "settings: the unreadable " << utf8_of(file_) << " is kept as " << utf8_of(aside)
              << std::endl;
  }
  // Waited for on the disk: the user's choices, unlike a cache, are not made again.
  write_whole(system_file_store(), file_, text, Sync::to_disk);
  return visible(next);
}

void SettingsStore::remember_wifi(const std::optional<std::string>& serial,
                                  const std::string& address) {
  // Held across both the read and the change, so no other change comes between them; hence
  // change_locked and not change, which would lock again.
  std::lock_guard<std::mutex> lock(mu_);
  try {
    bool unreadable = false;
    // visible guarantees that "wifi_addresses" is there to be walked, even when nothing is stored.
    const json addresses =
        visible(file_.empty() ? memory_ : read_file(unreadable))["wifi_addresses"];
    json entries = json::object();
    for (const auto& [other, known] : addresses.items()) {
      if (known != address) continue;
      if (!serial) return;  // already known, under the headset's own serial or its address
      // A null entry makes change_locked remove that serial. If address X was noted under A and
      // now comes with serial B, the patch is {"A": null, "B": X}; an entry filed under the
      // address itself gives way to the real serial in the same manner.
      if (other != *serial) entries[other] = nullptr;
    }
    // If this serial already has the address and no other does, change_locked finds nothing
    // changed and does not write.
    entries[serial.value_or(address)] = address;
    change_locked({{"wifi_addresses", entries}});
  } catch (const std::exception& e) {
    std::cerr << "settings: the Wi-Fi address " << address << " is not remembered: " << e.what()
              << std::endl;
  }
}

fs::path default_settings_file() {
  return config_dir() / "settings.json";
}

}  // namespace vxp
