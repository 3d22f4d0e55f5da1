// A stand-in for msedge.exe in the app-mode window's tests: appends its arguments (after the
// program), one per line, to args.txt beside itself, and exits with the number in exit.txt
// beside itself (0 when there is none).
#include <filesystem>
#include <fstream>
#include <string>

#include "wide_args.h"

int main() {
  const auto args = vxp::testing::utf8_args();
  const std::filesystem::path dir = std::filesystem::path(vxp::to_utf16(args.at(0))).parent_path();
  {
    std::ofstream out(dir / "args.txt", std::ios::binary | std::ios::app);
    for (size_t i = 1; i < args.size(); ++i) out << args[i] << "\n";
  }
  std::ifstream code(dir / "exit.txt");
  int status = 0;
  code >> status;
  return status;
}
