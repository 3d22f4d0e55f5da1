#include "base/path_search.h"
#include "headset/process.h"
#include "server/folder_opener.h"

namespace vxp {

void open_folder(ProcessRunner& runner, const std::filesystem::path& folder) {
  const auto tool = find_on_path("xdg-open");
  if (!tool) return;
  try {
    runner.run({tool->string(), folder.string()}, std::chrono::seconds(10));
  } catch (const std::exception&) {  // no file manager to show it: nothing more to do
  }
}

}  // namespace vxp
