/*
 * Starts the relay binary with its output on a pipe and drains that pipe, on a background thread
 * for RelayProcess and inline for RunRelayToExit. The constructor waits for the listening line and
 * takes the ports from it, so they stay 0 if it never comes. ReadLog and Log share log_ under
 * mutex_. Stop ends the process first and joins the reader after, because the reader runs until
 * the pipe reports its end.
 */
#include "tests/relay/RelayProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

namespace {

// The pointers lead into args, so args must stay alive and unchanged until execv; the null ends
// the list.
std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

RelayProcess::RelayProcess(const std::vector<std::string>& extraArgs) {
  std::vector<std::string> args = {ORVESSA_RELAY_BINARY, "--bind", "127.0.0.1", "--name-port", "0",
                                   "--master-port", "0", "--game-port", "0"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  int pipeFds[2];
  // The pipe ends close on exec, but the dup2 copies do not carry that flag and stay open as the
  // relay's output.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(pipeFds[1], STDERR_FILENO);
    dup2(pipeFds[1], STDOUT_FILENO);
    std::vector<char*> argv = Argv(args);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held a write end, the reader would never see end of file.
  close(pipeFds[1]);
  reader_ = std::thread(&RelayProcess::ReadLog, this, pipeFds[0]);
  if (!WaitForLog("listening name=")) return;
  const std::regex ports(R"(name=[^:]+:(\d+) master=[^:]+:(\d+) game=[^:]+:(\d+))");
  std::smatch match;
  // A named copy is needed because match keeps iterators into the searched string.
  const std::string log = Log();
  if (std::regex_search(log, match, ports)) {
    namePort_ = static_cast<uint16_t>(std::stoi(match[1]));
    masterPort_ = static_cast<uint16_t>(std::stoi(match[2]));
    gamePort_ = static_cast<uint16_t>(std::stoi(match[3]));
  }
}

RelayProcess::~RelayProcess() {
  if (pid_ > 0) Stop(SIGKILL);
  if (reader_.joinable()) reader_.join();
}

void RelayProcess::ReadLog(int fd) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    // Locked only after read returns, so Log is not held up while the relay is silent.
    std::lock_guard<std::mutex> lock(mutex_);
    log_.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
}

std::string RelayProcess::Log() {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

bool RelayProcess::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Log().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

int RelayProcess::Stop(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  if (reader_.joinable()) reader_.join();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunRelayToExit(const std::vector<std::string>& extraArgs, std::string& output) {
  std::vector<std::string> args = {ORVESSA_RELAY_BINARY};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    std::vector<char*> argv = Argv(args);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  // Reaped after the pipe is drained, since a relay blocked on a full pipe could not exit.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
