// A fresh temporary folder per test, removed afterwards, with helpers to look inside it.
// One per test; not shared between threads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "base/temp_folder.h"

namespace vxp::fixture {

class WorkDir : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<TempFolder>("vxp-archive-");
    root = folder_->path();
    zip = root / "map.zip";
    dest = root / "m";
  }
  void TearDown() override { folder_.reset(); }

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

 private:
  std::unique_ptr<TempFolder> folder_;
};

}  // namespace vxp::fixture
