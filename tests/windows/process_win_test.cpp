// The Windows runner against a real child (runner_child.exe, built beside this test).
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/resources.h"
#include "base/utf8_path.h"
#include "headset/process.h"

namespace vxp {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

std::string child() {
  return utf8_of(executable_dir() / "runner_child.exe");
}

// Puts the child's path in front, so the first element a test passes is the child's mode.
ProcessResult run(std::vector<std::string> args, milliseconds limit = milliseconds(20000)) {
  args.insert(args.begin(), child());
  return system_runner().run(args, limit);
}

ProcessResult run(std::vector<std::string> args, const RunOptions& options) {
  args.insert(args.begin(), child());
  return system_runner().run(args, options);
}

TEST(WinRunner, ArgumentsReachTheChildUnchanged) {
  // A Windows program receives one command line and splits it itself. Backslashes there are
  // literal unless a quote follows them, so the cases put them before quotes, at the end of an
  // argument and alone.
  const std::vector<std::string> cases = {
      "plain",
      "two words",
      "say \"hi\"",
      "C:\\folder\\",
      "C:\\folder\\\\",
      "back\\\\\"slash",
      "\\\"",
      "\"",
      "tab\there",
      "& | < > ^ %PATH% !x!",
      "'single' $HOME `cmd`",
      "Ünïcödé",
      "日本語の地図",
      "rm -rf '/sdcard/It'\\''s Over' && echo ok",
  };
  std::vector<std::string> args{"args"};
  args.insert(args.end(), cases.begin(), cases.end());
  auto r = run(args);
  // The child prints one argument per line and no case holds a line feed, so a split, merged or
  // altered argument changes this text.
  std::string expected;
  for (const auto& c : cases) expected += c + "\n";
  EXPECT_EQ(r.std_out, expected);
  EXPECT_EQ(r.returncode, 0);
}

TEST(WinRunner, AnEmptyArgumentStaysAnArgument) {
  auto r = run({"args", "", "x", ""});
  // Three arguments give three lines, the first and last of them empty; a dropped one would take
  // its line feed with it.
  EXPECT_EQ(r.std_out, "\nx\n\n");
}

TEST(WinRunner, BothStreamsLargerThanAPipeBufferAreReadWhole) {
  // The child writes in turns of 4096 bytes to each stream, so the odd 17 make a short last write.
  // It blocks once either pipe is full, so a runner that drained one stream to its end before the
  // other would hang.
  const long n = 3 * 1024 * 1024 + 17;
  auto r = run({"flood", std::to_string(n)});
  EXPECT_EQ(r.std_out.size(), static_cast<size_t>(n));
  EXPECT_EQ(r.std_err.size(), static_cast<size_t>(n));
  EXPECT_EQ(r.std_out.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(r.std_err.find_first_not_of('e'), std::string::npos);
}

TEST(WinRunner, LineEndsAreReadAsLineFeeds) {
  // The child writes "a\r\nb\rc\n": the pair and the lone carriage return each become one line
  // feed.
  auto r = run({"crlf"});
  EXPECT_EQ(r.std_out, "a\nb\nc\n");
  EXPECT_EQ(r.std_err, "a\nb\nc\n");
}

TEST(WinRunner, ExitStatusIsData) {
  EXPECT_EQ(run({"exit", "7"}).returncode, 7);
  EXPECT_EQ(run({"exit", "0"}).returncode, 0);
}

TEST(WinRunner, ALimitKillsTheChild) {
  const auto start = Clock::now();
  // The child would sleep 30 s, so ending within 5 s shows that the run did not wait for it.
  EXPECT_THROW(run({"sleep", "30"}, milliseconds(500)), ProcessTimeout);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(WinRunner, AProcessThatKeepsThePipesOpenDoesNotHoldTheRun) {
  const auto start = Clock::now();
  // The child exits at once but leaves a grandchild that inherited both streams and holds them
  // open for 3 s, so the pipes reach their end well after the child does.
  auto r = run({"spawn", "3"});
  EXPECT_EQ(r.std_out, "started\n");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(WinRunner, AToolThatCannotStartIsAStartFailure) {
  const auto folder = utf8_of(executable_dir());
  // One path does not exist and the other is a folder; both must give the start error, not a
  // result with an exit status.
  for (const std::string& tool : {folder + "\\missing-tool.exe", folder}) {
    EXPECT_THROW(system_runner().run({tool, "devices"}, milliseconds(5000)), ProcessStartError)
        << tool;
  }
}

// A child that keeps printing, on either stream, lives on past the silence limit; one that
// falls silent is killed once it has passed, though its overall limit is far off.
TEST(WinRunner, ASilenceLimitKillsOnlyASilentChild) {
  RunOptions o{milliseconds(30000)};
  o.idle_timeout = milliseconds(1500);
  auto start = Clock::now();
  // Eight ticks of 400 ms last about 3.2 s, over twice the silence limit, yet no single gap comes
  // near 1500 ms. The lower bound below shows the child really outlived the limit.
  EXPECT_EQ(run({"tick", "8", "400"}, o).std_out, "1\n2\n3\n4\n5\n6\n7\n8\n");
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(3000));
  // Standard output stays silent for these 2 s, so output on standard error alone must restart the
  // silence limit.
  EXPECT_EQ(run({"tick", "5", "400", "err"}, o).std_err, "1\n2\n3\n4\n5\n");

  start = Clock::now();
  // One line, then 30 s of silence: the limit has to act after output has already been seen.
  EXPECT_THROW(run({"tick", "1", "30000"}, o), ProcessTimeout);
  EXPECT_GE(Clock::now() - start, milliseconds(1500));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(8));
}

// Standard output is handed over piece by piece as it arrives, before its line ends change;
// asked for a terminal, the child still gets a pipe (there is no pseudo-terminal here).
TEST(WinRunner, OutputArrivesAsWrittenAndATerminalIsAPipe) {
  EXPECT_FALSE(system_runner().has_terminal());
  RunOptions o{milliseconds(30000)};
  o.output_to_terminal = true;
  std::vector<std::string> pieces;
  // Each view is copied into its own string, which keeps the pieces countable after the run.
  o.on_output = [&](std::string_view piece) { pieces.emplace_back(piece); };
  auto r = run({"tick", "3", "300"}, o);
  EXPECT_EQ(r.std_out, "1\n2\n3\n");
  std::string joined;
  for (const auto& p : pieces) joined += p;
  // The callback sees the carriage returns that std_out above has already lost.
  EXPECT_EQ(joined, "1\r\n2\r\n3\r\n");
  // Three flushes 300 ms apart could still be joined by a slow reader, so two pieces are enough to
  // prove early delivery.
  EXPECT_GE(pieces.size(), 2u) << "not all at the end";
  EXPECT_EQ(run({"console"}, o).std_out, "pipe\n");
}

TEST(WinRunner, AThrowingOutputCallbackEndsTheChild) {
  RunOptions o{milliseconds(30000)};
  o.on_output = [](std::string_view) { throw std::runtime_error("enough"); };
  const auto start = Clock::now();
  // The callback's own exception must come out of run, and well before the child's 30 s wait is
  // over.
  EXPECT_THROW(run({"tick", "1", "30000"}, o), std::runtime_error);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(8));
}

TEST(WinRunner, RunsSideBySide) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 6; ++i) {
    // The index is captured by value because the loop changes it while threads run. Each child
    // echoes its own number, so output that crossed between runs would lower the count.
    threads.emplace_back([&, i] {
      auto r = run({"args", std::to_string(i)});
      if (r.std_out == std::to_string(i) + "\n") ++good;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 6);
}

}  // namespace
}  // namespace vxp
