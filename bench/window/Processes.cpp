/*
 * Starts programs with posix_spawn and talks to them through pipes. The parent closes its copy of
 * a pipe's write end after spawning, so a read ends when the child side is gone instead of
 * hanging. WaitForLine and DrainLines read the same descriptor, and what either takes is gone for
 * the other. Pid above zero means there is a child still to be reaped, and Finish resets it once
 * that is done.
 */
#include "bench/window/Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// The pointers lead into the given strings, so these must stay alive and unchanged until the spawn
// call returns. The closing null marks the end, as argv and environ require.
std::vector<char*> PointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

constexpr double kGraceSeconds = 2.0;

// Polls every 5 ms and reaps the process when it has ended. The check comes before the deadline
// test, so even zero seconds gives one look.
bool EndsWithin(pid_t pid, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

PrivateXServer::PrivateXServer() {
  int fds[2];
  if (pipe(fds) != 0) return;
  // Xvfb inherits the write end under the same number, which is why this pipe is made without
  // close-on-exec.
  std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                                   "-nolisten", "tcp"};
  std::vector<char*> args = PointersTo(argv);
  if (posix_spawnp(&Pid, "Xvfb", nullptr, nullptr, args.data(), environ) != 0) Pid = -1;
  close(fds[1]);
  char number[16] = {};
  // Blocks until Xvfb reports its display number, or returns 0 if it exits without doing so.
  const ssize_t got = Pid > 0 ? read(fds[0], number, sizeof number - 1) : -1;
  close(fds[0]);
  // The number comes with a newline, which is cut off: "99\n" is 3 bytes and gives ":99".
  if (got > 0) Display = ":" + std::string(number, number + got - (number[got - 1] == '\n' ? 1 : 0));
}

PrivateXServer::~PrivateXServer() {
  if (Pid > 0) {
    kill(Pid, SIGTERM);
    waitpid(Pid, nullptr, 0);
  }
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                           bool captureOutput) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
  for (const std::string& extra : extraEnv) {
    // The name keeps its '=', so replacing "DISPLAY=" leaves a variable such as DISPLAY_X alone.
    const std::string name = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
    env.push_back(extra);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  int fds[2] = {-1, -1};
  // Both ends close on exec; the copy dup2 makes as standard output does not, so the child holds
  // just that one.
  if (captureOutput && pipe2(fds, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<std::string> args = argv;
  std::vector<char*> argPointers = PointersTo(args);
  std::vector<char*> envPointers = PointersTo(env);
  if (posix_spawn(&Pid, args[0].c_str(), &actions, nullptr, argPointers.data(), envPointers.data()) != 0) Pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (fds[1] >= 0) close(fds[1]);
  Output = fds[0];
}

ChildProcess::~ChildProcess() {
  Finish(0);
  if (Output >= 0) close(Output);
}

bool ChildProcess::WaitForLine(const std::string& marker, double timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  for (;;) {
    // Only complete lines are searched, so a marker split between two reads is still found. Lines
    // after the match stay in Pending for the next call.
    for (std::size_t end; (end = Pending.find('\n')) != std::string::npos;) {
      const bool found = Pending.substr(0, end).find(marker) != std::string::npos;
      Pending.erase(0, end + 1);
      if (found) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (Output < 0 || left.count() <= 0) return false;
    pollfd ready{Output, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(Output, buffer, sizeof buffer);
    if (got <= 0) return false;
    Pending.append(buffer, static_cast<std::size_t>(got));
  }
}

long ChildProcess::DrainLines() {
  long lines = 0;
  pollfd ready{Output, POLLIN, 0};
  // The zero timeout makes poll return at once, so read is called only when data is waiting.
  while (Output >= 0 && poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
    char buffer[65536];
    const ssize_t got = read(Output, buffer, sizeof buffer);
    if (got <= 0) break;
    lines += std::count(buffer, buffer + got, '\n');
  }
  return lines;
}

double ChildProcess::CpuSeconds() const {
  std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
  std::string line;
  if (Pid <= 0 || !std::getline(stat, line)) return -1;
  // Fields after the command name, which is in parentheses and may hold spaces.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  // Counting starts at 3, the first field after the name; 14 and 15 hold user and system ticks. At
  // 100 ticks a second, 250 ticks give 2.5.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::atoll(field.c_str());
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void ChildProcess::Finish(double timeoutSeconds) {
  if (Pid <= 0) return;
  if (!EndsWithin(Pid, timeoutSeconds)) {
    kill(Pid, SIGTERM);
    if (!EndsWithin(Pid, kGraceSeconds)) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
  }
  // Makes a later call, such as the destructor's, do nothing, since the system may reuse a reaped
  // process number.
  Pid = -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // With an even count this is the upper of the two middle values: index 2 of four.
  return values[values.size() / 2];
}
