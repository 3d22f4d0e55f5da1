// The Windows child-process runner: CreateProcessW with CREATE_NO_WINDOW, both streams on
// overlapped pipes waited for together with the process, TerminateProcess at the limit or
// after the silence limit. Standard output is always a pipe: a pseudo-terminal (ConPTY) would
// redraw and wrap what the child prints, so RunOptions::output_to_terminal is not honoured
// here, and has_terminal() says so.
#include "headset/process_win.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>

#include "base/utf16_win.h"
#include "headset/process.h"

namespace vxp {
namespace {

using Clock = std::chrono::steady_clock;

// After the child has exited, a process it started (adb's own server, say) may still hold our
// pipes open. We never wait for that: once the child is gone we read what is already buffered
// and stop after this much silence.
constexpr std::chrono::milliseconds kQuietAfterExit{50};
constexpr DWORD kPipeBuffer = 64 * 1024;

std::string last_error_text(DWORD code) {
  wchar_t* text = nullptr;
  ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = text ? to_utf8(text) : "error " + std::to_string(code);
  ::LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
    out.pop_back();
  }
  return out;
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset(HANDLE h = nullptr) {
    if (h_) ::CloseHandle(h_);
    h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HANDLE h_ = nullptr;
};

// The read end of one of the child's output streams, read with overlapped I/O so that both
// streams and the process can be waited for at once.
class OutputPipe {
 public:
  // Creates the pipe; `child_end` receives the inheritable write end for the child.
  explicit OutputPipe(Handle& child_end) {
    static std::atomic<unsigned long> serial{0};
    const std::wstring name = L"\\\\.\\pipe\\vexmoor-push-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(serial.fetch_add(1));
    read_.reset(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeBuffer, kPipeBuffer, 0,
        nullptr));
    if (!read_) throw ProcessStartError("pipe: " + last_error_text(::GetLastError()));
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    child_end.reset(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!child_end) throw ProcessStartError("pipe: " + last_error_text(::GetLastError()));
    event_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event_) throw ProcessStartError("event: " + last_error_text(::GetLastError()));
  }
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;
  ~OutputPipe() { cancel(); }

  bool open() const { return open_; }
  HANDLE event() const { return event_.get(); }

  // Starts a read unless one is under way.
  void start_read() {
    if (!open_ || pending_) return;
    overlapped_ = {};
    overlapped_.hEvent = event_.get();
    if (::ReadFile(read_.get(), buffer_, sizeof buffer_, nullptr, &overlapped_) ||
        ::GetLastError() == ERROR_IO_PENDING) {
      pending_ = true;  // the event is set when it completes, at once or later
    } else {
      open_ = false;  // ERROR_BROKEN_PIPE: every writer has closed its end
    }
  }

  // Takes the finished read, if any, into `into`; true when bytes arrived.
  bool finish_read(std::string& into) {
    if (!pending_ || ::WaitForSingleObject(event_.get(), 0) != WAIT_OBJECT_0) return false;
    pending_ = false;
    DWORD got = 0;
    if (!::GetOverlappedResult(read_.get(), &overlapped_, &got, FALSE) || got == 0) {
      if (::GetLastError() != ERROR_MORE_DATA) {
        open_ = false;
        return false;
      }
    }
    into.append(buffer_, got);
    return got > 0;
  }

  // Ends a read under way before the buffer and the handle go.
  void cancel() {
    if (pending_) {
      ::CancelIoEx(read_.get(), &overlapped_);
      DWORD got = 0;
      ::GetOverlappedResult(read_.get(), &overlapped_, &got, TRUE);
      pending_ = false;
    }
    open_ = false;
  }

 private:
  Handle read_;
  Handle event_;
  OVERLAPPED overlapped_{};
  bool pending_ = false;
  bool open_ = true;
  char buffer_[kPipeBuffer];
};

// Owns the attribute list that limits what the child inherits to its three standard handles.
class InheritList {
 public:
  explicit InheritList(HANDLE* handles, size_t count) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size) ||
        !::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                     count * sizeof(HANDLE), nullptr, nullptr)) {
      throw ProcessStartError("attribute list: " + last_error_text(::GetLastError()));
    }
  }
  ~InheritList() { ::DeleteProcThreadAttributeList(list_); }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::string storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

class WinRunner : public ProcessRunner {
 public:
  using ProcessRunner::run;
  ProcessResult run(const std::vector<std::string>& argv, const RunOptions& options) override {
    if (argv.empty() || argv[0].empty()) throw ProcessStartError("no program to run");
    const auto deadline = Clock::now() + options.timeout;
    const auto idle_limit = options.idle_timeout;

    Handle out_w, err_w;
    OutputPipe out(out_w), err(err_w);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle in(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in) throw ProcessStartError("NUL: " + last_error_text(::GetLastError()));

    Handle process;
    {
      HANDLE handles[] = {in.get(), out_w.get(), err_w.get()};
      InheritList inherit_only(handles, 3);
      STARTUPINFOEXW si{};
      si.StartupInfo.cb = sizeof si;
      si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
      si.StartupInfo.hStdInput = in.get();
      si.StartupInfo.hStdOutput = out_w.get();
      si.StartupInfo.hStdError = err_w.get();
      si.lpAttributeList = inherit_only.get();
      std::wstring program = to_utf16(argv[0]);
      std::wstring command_line = windows_command_line(argv);
      PROCESS_INFORMATION pi{};
      // The program is named on its own, so nothing in the command line can choose another.
      // Wine, which runs the Windows tests, now and then refuses one of several processes
      // started at the same moment with ERROR_INTERNAL_ERROR; a moment later it starts. Any
      // other failure, or the same one three times, is the answer.
      for (int attempt = 1;; ++attempt) {
        if (::CreateProcessW(
                program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                nullptr, nullptr, &si.StartupInfo, &pi)) {
          break;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_INTERNAL_ERROR || attempt == 3) {
          throw ProcessStartError("cannot start " + argv[0] + ": " + last_error_text(error));
        }
        ::Sleep(20);
      }
      ::CloseHandle(pi.hThread);
      process.reset(pi.hProcess);
    }
    out_w.reset();  // the child holds the only write ends now
    err_w.reset();
    in.reset();

    ProcessResult result;
    bool exited = false;
    Clock::time_point last_activity{};
    Clock::time_point last_output = Clock::now();
    auto kill_and_wait = [&] {
      ::TerminateProcess(process.get(), 1);
      ::WaitForSingleObject(process.get(), INFINITE);
    };
    for (;;) {
      out.start_read();
      err.start_read();
      const bool streams_open = out.open() || err.open();
      const auto now = Clock::now();
      if (exited && (!streams_open || now - last_activity >= kQuietAfterExit)) break;
      const bool stalled = !exited && idle_limit.count() > 0 && now - last_output >= idle_limit;
      if (!exited && options.cancel && options.cancel->cancelled()) {
        kill_and_wait();
        throw ProcessCancelled();
      }
      if (now >= deadline || stalled) {
        if (!exited) kill_and_wait();
        throw ProcessTimeout(argv[0] + (stalled ? " printed nothing for too long"
                                                : " did not finish within its time limit"));
      }

      auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
      if (!exited && idle_limit.count() > 0) {
        wait = std::min(
            wait, std::chrono::ceil<std::chrono::milliseconds>(last_output + idle_limit - now));
      }
      if (exited) {
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(kQuietAfterExit -
                                                                           (now - last_activity)));
      }
      if (!exited && options.cancel) {
        wait = std::min(wait, std::chrono::milliseconds(CANCEL_CHECK_EVERY));
      }
      HANDLE events[3];
      DWORD n = 0;
      if (out.open()) events[n++] = out.event();
      if (err.open()) events[n++] = err.event();
      if (!exited) events[n++] = process.get();
      if (n > 0) {
        ::WaitForMultipleObjects(n, events, FALSE,
                                 static_cast<DWORD>(std::max<int64_t>(wait.count(), 0)));
      }
      if (!exited && ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
        exited = true;
        last_activity = Clock::now();
      }
      const size_t out_before = result.std_out.size();
      const bool got = out.finish_read(result.std_out) | err.finish_read(result.std_err);
      if (got) {
        last_output = Clock::now();
        if (exited) last_activity = last_output;
      }
      if (result.std_out.size() > out_before && options.on_output) {
        try {
          options.on_output(std::string_view(result.std_out).substr(out_before));
        } catch (...) {
          if (!exited) kill_and_wait();
          throw;
        }
      }
      if (!options.keep_output) result.std_out.clear();
    }
    out.cancel();
    err.cancel();

    DWORD code = 1;
    ::GetExitCodeProcess(process.get(), &code);
    result.returncode = static_cast<int>(code);
    result.std_out = normalize_newlines(std::move(result.std_out));
    result.std_err = normalize_newlines(std::move(result.std_err));
    return result;
  }
};

}  // namespace

// The rule that CommandLineToArgvW and the C runtime use to split a command line.
std::wstring windows_command_line(const std::vector<std::string>& argv) {
  std::wstring line;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::wstring arg = to_utf16(argv[i]);
    if (i > 0) line += L' ';
    if (i > 0 && !arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
      line += arg;
      continue;
    }
    if (i == 0) {  // the program's path: quotes only, backslashes are not escapes here
      line += L'"' + arg + L'"';
      continue;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes before a quote are doubled and the quote escaped; elsewhere they stand.
      line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
      backslashes = 0;
      line += c;
    }
    line.append(2 * backslashes, L'\\');  // before the closing quote
    line += L'"';
  }
  return line;
}

long current_process_id() {
  return static_cast<long>(::GetCurrentProcessId());
}

ProcessRunner& system_runner() {
  static WinRunner runner;
  return runner;
}

}  // namespace vxp
