// A fresh temporary folder per test, removed afterwards, with helpers to look inside it.
// One per test; not shared between threads.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>
#include <string>

namespace vxp::fixture {

class WorkDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "vxp-archive-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root = templ;
    zip = root / "map.zip";
    dest = root / "m";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // Every path below `top`, relative to it, folders marked with a trailing '/', links with '@'.
  static std::set<std::string> tree(const std::filesystem::path& top) {
    std::set<std::string> out;
    if (!std::filesystem::exists(top)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(top)) {
      std::string rel = std::filesystem::relative(e.path(), top).string();
      if (e.is_symlink()) {
        rel += "@";
      } else if (e.is_directory()) {
        rel += "/";
      }
      out.insert(rel);
    }
    return out;
  }

  std::filesystem::path root, zip, dest;
};

}  // namespace vxp::fixture
