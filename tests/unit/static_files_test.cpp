/*
 * Runs serve_static_file against a real folder tree rebuilt for each test, with one file placed
 * outside the served folder and symbolic links leading both out of it and within it. Requests go
 * through one helper that returns the whole response, so the tests compare status, body and
 * content type.
 */
#include "server/static_files.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace vxp {
namespace {

using testing::TempDir;
using testing::write_file;

class StaticFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_.path() / "static" / "app.js", "js");
    write_file(dir_.path() / "static" / "sub" / "a.css", "css");
    write_file(dir_.path() / "secret.txt", "secret");
    // Points back at the folder above, so up/secret.txt names an existing file without any ".." in
    // the request.
    std::filesystem::create_directory_symlink(dir_.path(), dir_.path() / "static" / "up");
    std::filesystem::create_symlink(dir_.path() / "static" / "app.js",
                                    dir_.path() / "static" / "inside.js");
  }
  httplib::Response get(const std::string& rel) {
    httplib::Response res;
    serve_static_file(dir_.path() / "static", rel, res);
    return res;
  }
  TempDir dir_;
};

TEST_F(StaticFiles, ServesFilesWithTheirType) {
  auto res = get("sub/a.css");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "css");
  EXPECT_EQ(res.get_header_value("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(get("inside.js").body, "js");
}

TEST_F(StaticFiles, NothingOutsideTheFolder) {
  // The explicit length 8 keeps the NUL and the x behind it; a plain literal would shrink to the
  // valid app.js.
  for (const std::string& rel : std::vector<std::string>{
           "../secret.txt", "sub/../../secret.txt", "up/secret.txt", "/etc/passwd", "sub", "",
           "missing.js", "app.js/", std::string("app.js\0x", 8), "sub\\a.css", "./app.js"}) {
    EXPECT_EQ(get(rel).status, 404) << rel;
  }
}

}  // namespace
}  // namespace vxp
