/*
 * Runs a child program and reports how it ended. Start spawns it with its streams, directory,
 * environment and signals set up; when output is collected, a second thread reads the pipe into
 * output_ under outputMutex_. Every wait that sees the child end goes through Reap, which forgets
 * the pid and joins that thread, so what the child wrote is in output_ by then and the object can
 * start another child.
 */
#include "testkit/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

bool ChildExit::Exited() const { return WIFEXITED(status); }

bool ChildExit::Signalled() const { return WIFSIGNALED(status); }

int ChildExit::ExitCode() const { return Exited() ? WEXITSTATUS(status) : -1; }

// Follows the shell's convention: a child killed by SIGKILL, signal 9, gives 137.
int ChildExit::CodeOrSignal() const {
  if (Exited()) return WEXITSTATUS(status);
  return Signalled() ? 128 + WTERMSIG(status) : -1;
}

namespace {

// The caller's environment with each "NAME=value" of extra set, replacing an entry of the
// same name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  for (const std::string& setting : extra) {
    // name keeps its '=', so setting A=1 replaces A=0 but leaves AB=0 alone.
    const std::string name = setting.substr(0, setting.find('=') + 1);
    std::erase_if(environment, [&](const std::string& entry) { return entry.starts_with(name); });
    environment.push_back(setting);
  }
  return environment;
}

}  // namespace

ChildSetup OutputToFiles(std::string stdoutFile, std::string stderrFile) {
  ChildSetup setup;
  setup.stdoutFile = std::move(stdoutFile);
  setup.stderrFile = std::move(stderrFile);
  return setup;
}

ChildSetup CollectedOutput() {
  ChildSetup setup;
  setup.collectOutput = true;
  return setup;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Stop(SIGKILL);
  // Destroying a std::thread that is still joinable would end the whole program.
  if (collector_.joinable()) collector_.join();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const ChildSetup& setup) {
  if (pid_ > 0 || argv.empty()) return false;
  if (collector_.joinable()) collector_.join();
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  int pipeFds[2] = {-1, -1};
  // Close-on-exec covers the two original descriptors, while the copies made by dup2 stay open in
  // the child. A write end leaked into another child would hold back end of file.
  if (setup.collectOutput && pipe2(pipeFds, O_CLOEXEC) != 0) return false;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  constexpr int kCreate = O_WRONLY | O_CREAT | O_TRUNC;
  if (setup.collectOutput) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (setup.stderrFile.empty()) {
      posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, setup.stderrFile.c_str(), kCreate, 0644);
    }
  } else {
    if (!setup.stdoutFile.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, setup.stdoutFile.c_str(), kCreate, 0644);
    }
    // Sharing one open file gives both streams a common offset, so their output follows on; two
    // separate opens would write over each other.
    if (setup.stderrFile == setup.stdoutFile && !setup.stderrFile.empty()) {
      posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else if (!setup.stderrFile.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, setup.stderrFile.c_str(), kCreate, 0644);
    }
  }
  // File actions run in the order they were added, so relative output paths are opened from the
  // caller's directory, before this change.
  if (!setup.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, setup.workingDirectory.c_str());
  }
  // ctest may run us with signals blocked or ignored; the child starts clean.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // Without these flags the mask and defaults set above are ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> environment = EnvironmentWith(setup.environment);
  std::vector<char*> environmentPointers;
  // The pointers reach into environment, which must stay unchanged until the spawn.
  for (std::string& entry : environment) environmentPointers.push_back(entry.data());
  environmentPointers.push_back(nullptr);

  pid_t pid = -1;
  const int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environmentPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // As long as this process held a write end, the collector would not see end of file.
  if (setup.collectOutput) close(pipeFds[1]);
  if (error != 0) {
    if (setup.collectOutput) close(pipeFds[0]);
    return false;
  }
  pid_ = pid;
  // Reset before the collector starts, which could otherwise see the last child's true and stop at
  // the first quiet poll.
  reaped_ = false;
  if (setup.collectOutput) {
    {
      std::lock_guard<std::mutex> lock(outputMutex_);
      output_.clear();
    }
    collector_ = std::thread(&ChildProcess::Collect, this, pipeFds[0]);
  }
  return true;
}

// The check on pid_ matters: after Reap it is -1, and kill with -1 signals every process the
// caller may signal.
bool ChildProcess::Signal(int signal) { return pid_ > 0 && kill(pid_, signal) == 0; }

ChildExit ChildProcess::Reap(int status) {
  pid_ = -1;
  // Set before the join, since the collector gives up on a quiet pipe that is still held open only
  // once this is true.
  reaped_ = true;
  if (collector_.joinable()) collector_.join();
  return ChildExit{status};
}

std::optional<ChildExit> ChildProcess::WaitFor(std::chrono::milliseconds patience) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    int status = 0;
    // Looked at before the deadline, so a patience of zero still notices a child that has ended.
    if (waitpid(pid_, &status, WNOHANG) == pid_) return Reap(status);
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ChildExit ChildProcess::Wait() {
  int status = 0;
  // With no child to wait for, status -1 counts as neither exited nor signalled, so ExitCode and
  // CodeOrSignal both give -1.
  if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return Reap(-1);
  return Reap(status);
}

ChildExit ChildProcess::Stop(int signal) {
  Signal(signal);
  return Wait();
}

// An empty result means the child was killed and reaped here; its exit status is dropped.
std::optional<ChildExit> ChildProcess::WaitOrKill(std::chrono::milliseconds patience) {
  if (std::optional<ChildExit> exit = WaitFor(patience)) return exit;
  Stop(SIGKILL);
  return std::nullopt;
}

// Reads until the pipe closes, or until the child has been reaped and nothing more is
// waiting: something the child started may hold the pipe open for long after.
void ChildProcess::Collect(int fd) {
  char buffer[4096];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    // The 20 ms limit lets the loop look at reaped_ even when nothing arrives.
    const int events = poll(&ready, 1, 20);
    if (events == 0 && reaped_) break;
    if (events <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    {
      std::lock_guard<std::mutex> lock(outputMutex_);
      output_.append(buffer, static_cast<size_t>(n));
    }
    outputArrived_.notify_all();
  }
  close(fd);
}

std::string ChildProcess::Output() const {
  std::lock_guard<std::mutex> lock(outputMutex_);
  return output_;
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds patience) const {
  std::unique_lock<std::mutex> lock(outputMutex_);
  // Text that arrived before the call counts too, as the condition is tested before any waiting.
  return outputArrived_.wait_for(lock, patience, [&] { return output_.find(text) != std::string::npos; });
}
