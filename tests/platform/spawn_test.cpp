/*
 * Runs real system programs through ChildProcess and checks what a caller may rely on: separate
 * output streams, exit codes and signals, the environment, inherited descriptors, and children
 * that end with their parent. Most tests start a small shell script through start_sh, gather its
 * output in a Captured, wait for the end and then compare. Captured is read without its lock, so
 * wait() must not return before the last output was delivered.
 */
#include "platform/spawn.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>


namespace vistora {
namespace {

// The sink keeps a pointer to this object, so it has to outlive the child; the tests declare it
// before the child for that reason.
struct Captured {
  std::mutex mu;
  std::string out, err;

  std::function<void(ChildStream, std::string_view)> sink() {
    return [this](ChildStream s, std::string_view data) {
      std::lock_guard lock(mu);
      (s == ChildStream::Stdout ? out : err).append(data);
    };
  }
};

SpawnSpec spec(std::filesystem::path program, std::vector<std::string> args = {},
               std::vector<std::pair<std::string, std::string>> env = {},
               std::function<void(ChildStream, std::string_view)> on_output = nullptr) {
  return {std::move(program), std::move(args), std::move(env), std::move(on_output)};
}

// Answers null after a recorded failure when the spawn fails. With no Captured, the child gets no
// output callback.
std::shared_ptr<ChildProcess> start_sh(const std::string& script, Captured* captured = nullptr,
                                       std::vector<std::pair<std::string, std::string>> env = {}) {
  auto child = ChildProcess::spawn(spec("/bin/sh", {"-c", script}, std::move(env), captured ? captured->sink() : nullptr));
  EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error());
  return child.ok() ? *child : nullptr;
}

// True once `pid` has ended: gone, or a zombie its new parent has not reaped yet.
bool process_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The program name stands in parentheses and may itself hold spaces or a parenthesis, so the
  // search runs from the end. In "123 (sleep) Z 1" the state letter is two places after the last
  // ')'.
  auto after_name = line.rfind(')');
  return after_name != std::string::npos && after_name + 2 < line.size() &&
         (line[after_name + 2] == 'Z' || line[after_name + 2] == 'X');
}

// Where the process started by the death test below leaves its child's pid:
// named after the test process, the one both sides know.
std::filesystem::path child_pid_file(pid_t test_process) {
  return std::filesystem::temp_directory_path() / ("vistora-spawn-" + std::to_string(test_process) + ".pid");
}

TEST(Spawn, ChildrenDieWithThisProcess) {
  // This style runs the death test in a freshly executed copy of the test program, whose parent is
  // this process; that is why getppid() there and getpid() here name the same pid file.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A process of its own starts a long child and ends abruptly, as a crash would.
  EXPECT_EXIT(
      {
        auto child = ChildProcess::spawn(spec("/bin/sleep", {"60"}));
        if (!child.ok()) _exit(1);
        std::ofstream(child_pid_file(getppid())) << (*child)->pid();
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  pid_t pid = 0;
  std::ifstream(child_pid_file(getpid())) >> pid;
  std::filesystem::remove(child_pid_file(getpid()));
  ASSERT_GT(pid, 0);
  // Far shorter than the child's 60 seconds, so a sleep that merely ran out cannot pass the test.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!process_ended(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(process_ended(pid));
  // Keeps a failed test from leaving the sleep running.
  if (!process_ended(pid)) ::kill(pid, SIGKILL);
}

TEST(Spawn, SeparatesTheStreamsAndReportsTheExitCode) {
  Captured c;
  auto child = start_sh("printf out; printf err >&2; exit 3", &c);
  ChildExit e = child->wait();
  EXPECT_EQ(e.code, 3);
  EXPECT_FALSE(e.signal.has_value());
  EXPECT_FALSE(e.success());
  EXPECT_EQ(c.out, "out");
  EXPECT_EQ(c.err, "err");
  EXPECT_TRUE(child->ended());
}

TEST(Spawn, DrainsLargeOutputOnBothStreams) {
  Captured c;
  // Both amounts are far larger than a pipe holds. Reading one stream to its end before the other
  // would hang, because the shell fills stdout first and stderr stays open meanwhile.
  auto child = start_sh("head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2", &c);
  EXPECT_TRUE(child->wait().success());
  EXPECT_EQ(c.out.size(), 3000000u);
  EXPECT_EQ(c.err.size(), 2000000u);
}

TEST(Spawn, EnvironmentIsLaidOverOursAndArgumentsStayAsGiven) {
  Captured c;
  // The parent's value is "kept" and the child's "replaced", so the output shows which one wins.
  // With -c and no further argument, $0 is the name the shell was started under.
  setenv("VISTORA_SPAWN_INHERITED", "kept", 1);
  auto child = start_sh("printf '%s|%s|%s' \"$VISTORA_SPAWN_SECRET\" \"$VISTORA_SPAWN_INHERITED\" \"$0\"", &c,
                        {{"VISTORA_SPAWN_SECRET", "s3cret"}, {"VISTORA_SPAWN_INHERITED", "replaced"}});
  child->wait();
  unsetenv("VISTORA_SPAWN_INHERITED");
  EXPECT_EQ(c.out, "s3cret|replaced|/bin/sh");
}

TEST(Spawn, NoShellAndNoPathSearch) {
  Captured c;
  auto child = ChildProcess::spawn(spec("/bin/echo", {"$HOME; rm -rf x", "`id`"}, {}, c.sink()));
  ASSERT_TRUE(child.ok());
  (*child)->wait();
  EXPECT_EQ(c.out, "$HOME; rm -rf x `id`\n");

  // A PATH search would find this one.
  auto bare = ChildProcess::spawn(spec("sh", {"-c", "true"}));
  EXPECT_FALSE(bare.ok());
}

TEST(Spawn, MissingProgramFailsWithTheSystemsText) {
  auto child = ChildProcess::spawn(spec("/nonexistent/vistora-tool"));
  ASSERT_FALSE(child.ok());
  EXPECT_NE(child.error().find("No such file"), std::string::npos) << child.error();
}

TEST(Spawn, ChildInheritsOnlyTheStandardStreams) {
  // Descriptors 0 to 2 are taken, so the new one is at least 3 and would pass to a child unless
  // the spawn closes it.
  int leaked = open("/dev/null", O_RDONLY);  // no close-on-exec on purpose
  ASSERT_GE(leaked, 3);
  Captured c;
  // The read must meet the end of input at once instead of waiting on the test's own stdin.
  auto child = start_sh("test -e /proc/self/fd/" + std::to_string(leaked) + " && echo open || echo closed; "
                        "read line && echo got || echo eof", &c);
  child->wait();
  close(leaked);
  EXPECT_EQ(c.out, "closed\neof\n");
}

TEST(Spawn, KillEndsTheChildAndIsHarmlessAfterwards) {
  // exec puts sleep in the shell's place, so the signal hits the sleep itself and leaves no orphan
  // behind.
  auto child = start_sh("exec sleep 30");
  child->kill();
  ChildExit e = child->wait();
  EXPECT_EQ(e.signal, SIGKILL);
  EXPECT_FALSE(e.code.has_value());
  child->kill();  // reaped: nothing is sent to a pid that may be someone else's now
  EXPECT_TRUE(child->ended());
}

TEST(Spawn, WhenDoneRunsAtTheEndOrAtOnce) {
  auto child = start_sh("exec sleep 30");
  // Atomic, as the callback may run on another thread than the test's.
  std::atomic<int> calls{0};
  child->when_done([&](const ChildExit& e) {
    EXPECT_EQ(e.signal, SIGKILL);
    ++calls;
  });
  EXPECT_FALSE(child->ended());
  EXPECT_EQ(calls, 0);
  child->kill();
  child->wait();
  // The callback has finished by the time wait() returns.
  EXPECT_EQ(calls, 1);
  child->when_done([&](const ChildExit&) { ++calls; });  // already ended: runs here
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace vistora
