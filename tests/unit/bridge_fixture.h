// A bridge test whose tool lookup sees only folders made for the test: PATH points at an
// empty folder of its own until put_tool() puts an adb there.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "fake_runner.h"
#include "headset/adb.h"
#include "temp_dir.h"

namespace vxp::testing {

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", path_dir().c_str(), 1);
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

  std::filesystem::path base() const { return dir_.path() / "base"; }
  std::filesystem::path path_dir() const { return dir_.path() / "path"; }

  void put_tool(const std::filesystem::path& p, mode_t mode = 0755) {
    write_file(p, "#!/bin/sh\n");
    ::chmod(p.c_str(), mode);
  }

  TempDir dir_;
  std::string old_path_;
};

}  // namespace vxp::testing
