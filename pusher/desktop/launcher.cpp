#include "desktop/launcher.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <typeinfo>
#include <vector>

namespace vxp {

WindowSpec app_window(const std::string& url) {
  return {APP_NAME, url, 560, 760, 480, 640, "#0b0d14"};
}

std::string page_address(int port) {
  return std::string("http://") + SERVICE_HOST + ":" + std::to_string(port);
}

namespace {

// A step of the launcher that failed; the failure it met is nested inside it.
class StepFailure : public std::runtime_error, public std::nested_exception {
 public:
  using std::runtime_error::runtime_error;
};

// Runs `step`; a failure in it comes out wrapped in a StepFailure that names the step, so the
// report can tell where it arose.
template <class F>
auto in_step(const char* what, F&& step) {
  try {
    return step();
  } catch (...) {
    throw StepFailure(what);
  }
}

std::string kind_of(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && name ? name.get() : mangled;
}

}  // namespace

void report_failure(std::ostream& out, const std::exception_ptr& failure) {
  // Unwrap the steps down to the failure itself; print it, then the steps it arose in.
  std::vector<std::string> steps;
  std::exception_ptr current = failure;
  for (;;) {
    try {
      std::rethrow_exception(current);
    } catch (const StepFailure& step) {
      steps.push_back(step.what());
      if (!step.nested_ptr()) break;
      current = step.nested_ptr();
      continue;
    } catch (const std::exception& e) {
      out << kind_of(e) << ": " << e.what() << "\n";
    } catch (...) {
      out << "unknown failure\n";
    }
    break;
  }
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) out << "  while " << *it << "\n";
  out.flush();
}

namespace {

// What a later launch's request to be raised reaches, which changes as the launch goes on.
// Requests come from another thread; the mutex keeps one from reaching a window that is gone.
class RaiseTarget {
 public:
  enum Phase { starting, windowed, browser, closed };

  explicit RaiseTarget(std::function<void(const std::string&)> take_link)
      : take_link_(std::move(take_link)) {}

  void set(Phase phase, Window* window = nullptr, std::function<void(const std::string&)> open = {},
           std::string url = {}) {
    std::lock_guard lock(mu_);
    phase_ = phase;
    window_ = window;
    open_ = std::move(open);
    url_ = std::move(url);
  }

  void raise(const std::string& link) {
    // The link waits for the page, which may still be loading: it is taken in every phase.
    if (!link.empty() && take_link_) take_link_(link);
    std::lock_guard lock(mu_);
    // While starting, the window is about to show anyway.
    if (phase_ == windowed) window_->present();
    if (phase_ == browser) open_(url_);
  }

 private:
  std::function<void(const std::string&)> take_link_;
  std::mutex mu_;
  Phase phase_ = starting;
  Window* window_ = nullptr;
  std::function<void(const std::string&)> open_;
  std::string url_;
};

}  // namespace

void desktop_main(const Launcher& l, const std::string& link) {
  auto target = std::make_shared<RaiseTarget>(l.take_link);
  const auto raise = [target](const std::string& later) { target->raise(later); };
  if (l.claim_instance(link, raise) == Claim::handed_over) return;

  const int port = l.pick_port();
  l.start_service(port);
  if (!link.empty() && l.take_link) l.take_link(link);
  const std::string url = page_address(port);
  l.wait_up(url);  // the window opens either way

  try {
    in_step("defining the window", [&] { l.window->define(app_window(url)); });
    const auto storage = l.web_storage_dir(APP_NAME);
    target->set(RaiseTarget::windowed, l.window);
    in_step("running the window", [&] { l.window->start(l.on_start, false, storage); });
    target->set(RaiseTarget::closed);
    return;
  } catch (...) {
    target->set(RaiseTarget::starting);
    *l.err << "vexmoor-push: the window failed; the page opens in the default browser instead: "
           << url << "\n";
    report_failure(*l.err, std::current_exception());
  }
  l.open_browser(url);
  target->set(RaiseTarget::browser, nullptr, l.open_browser, url);
  l.wait_forever();
}

}  // namespace vxp
