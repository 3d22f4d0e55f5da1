// Where backups are kept and how their files are named: the folder "Vexmoor Push backups" in
// the user's Downloads folder, files "<device model> <date time>.zip". Reads the environment
// (and on Linux runs xdg-user-dir); safe from any thread that does not change it meanwhile.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace vxp {

class ProcessRunner;

inline constexpr const char* BACKUP_FOLDER_NAME = "Vexmoor Push backups";

// The user's Downloads folder: `xdg-user-dir DOWNLOAD` on Linux (~/Downloads when it is
// missing or names the home folder itself), the Downloads known folder on Windows.
std::filesystem::path downloads_folder(ProcessRunner& runner);

// `when` in the local time zone (thread-safe, unlike std::localtime).
std::tm local_time(std::time_t when);

// True for a name a route may read or remove in the backups folder: a visible ".zip" name
// with no separator, no control character and not "." or "..".
bool backup_file_name(const std::string& name);

// "<model> <YYYY-MM-DD HH.MM.SS>.zip" in local time, with every character of the model that
// some file system refuses replaced by "_" ("Quest" when the model is empty).
std::string backup_file_for(const std::string& model, std::time_t when);

}  // namespace vxp
