#include "headset/folder_file.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/temp_folder.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "headset/process.h"
#include "headset/shell_quote.h"
#include "headset/staging_owner.h"

namespace vxp {

namespace fs = std::filesystem;

namespace {

// A file of the folder as a command word: "./" first, so that no name is read as an option.
std::string here(const std::string& name) {
  return Q("./" + name);
}

}  // namespace

std::string hidden_file_name(const std::string& ending) {
  static std::atomic<unsigned> count{0};
  return ".vexmoor-push-" + staging_owner() + "-" + std::to_string(++count) + ending;
}

bool copy_file_in(const HeadsetBridge& bridge, const fs::path& temp_dir, const std::string& folder,
                  const std::string& name, const std::string& bytes) {
  TempFolder tmp("vxpush-file-", temp_dir);
  const fs::path local = tmp.path() / "file";
  {
    std::ofstream out(local, std::ios::binary);
    out << bytes;
    if (!out.flush()) return false;
  }
  // A push is a sync transfer: the path goes as it is, with no shell between.
  return bridge.run({"push", utf8_of(local), folder + "/" + name}).returncode == 0;
}

void write_folder_file(const HeadsetBridge& bridge, const fs::path& temp_dir,
                       const std::string& folder, const std::string& name,
                       const std::string& bytes) {
  const std::string staged = hidden_file_name(".part");
  const std::string remove_staged = "cd " + Q(folder) + " && rm -f " + here(staged);
  if (!copy_file_in(bridge, temp_dir, folder, staged, bytes)) {
    bridge.run({"shell", remove_staged});
    throw std::runtime_error("“" + name + "” could not be copied to the headset");
  }
  const ProcessResult r =
      // A folder of that name would take the file inside it: refused, not a success.
      bridge.run({"shell", "cd " + Q(folder) + " && { [ ! -d " + here(name) + " ] && mv -f " +
                               here(staged) + " " + here(name) + " && echo ok || rm -f " +
                               here(staged) + "; }"});
  std::istringstream in(r.std_out);
  for (std::string line; std::getline(in, line);) {
    if (trim(line) == "ok") return;
  }
  bridge.run({"shell", remove_staged});
  std::string words = trim(r.std_err);
  if (words.empty()) words = trim(r.std_out);
  throw std::runtime_error(words.empty() ? "“" + name + "” could not be moved into place" : words);
}

}  // namespace vxp
