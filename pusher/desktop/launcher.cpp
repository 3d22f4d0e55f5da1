#include "launcher.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace vxp {

WindowSpec app_window(const std::string& url) {
  return {APP_NAME, url, 560, 760, 480, 640, "#0b0d14"};
}

std::string page_address(int port) {
  return std::string("http://") + SERVICE_HOST + ":" + std::to_string(port);
}

namespace {

// Runs `step`; a failure in it is rethrown nested inside one that names the step, so the
// report shows where it arose.
template <class F>
auto in_step(const char* what, F&& step) {
  try {
    return step();
  } catch (...) {
    std::throw_with_nested(std::runtime_error(what));
  }
}

std::string kind_of(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && name ? name.get() : mangled;
}

void report_one(std::ostream& out, const std::exception_ptr& failure, int depth) {
  out << (depth == 0 ? "" : "  raised from ");
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    out << kind_of(e) << ": " << e.what() << "\n";
    try {
      std::rethrow_if_nested(e);
    } catch (...) {
      report_one(out, std::current_exception(), depth + 1);
    }
  } catch (...) {
    out << "unknown failure\n";
  }
}

}  // namespace

void report_failure(std::ostream& out, const std::exception_ptr& failure) {
  report_one(out, failure, 0);
  out.flush();
}

void desktop_main(const Launcher& l) {
  const int port = l.pick_port();
  l.start_service(port);
  const std::string url = page_address(port);
  l.wait_up(url);  // the window opens either way

  try {
    in_step("defining the window", [&] { l.window->define(app_window(url)); });
    const auto storage = l.web_storage_dir(APP_NAME);
    in_step("running the window", [&] { l.window->start(l.on_start, false, storage); });
    return;
  } catch (...) {
    *l.err << "vexmoor-push: the window failed; the page opens in the default browser instead: "
           << url << "\n";
    report_failure(*l.err, std::current_exception());
  }
  l.open_browser(url);
  l.wait_forever();
}

}  // namespace vxp
