/*
 * Runs the game binary as a child process under a script and reads back what it leaves in files.
 * Start writes the script and forks; the child sends stdout and stderr to the .out file and is
 * told to write its trace to the .trace file. Wait and Kill reap the child and set pid_ to -1,
 * which marks that there is none. Trace and Output reopen their files on each call.
 */
#include "tests/relay/HeadlessGame.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

HeadlessGame::~HeadlessGame() { Kill(); }

bool HeadlessGame::Start(const std::vector<std::string>& scriptLines, const std::vector<std::string>& extraArgs) {
  {
    // The inner scope closes the stream, so the script is on disk before the child can open it.
    std::ofstream script(Path(".script"));
    for (const std::string& line : scriptLines) script << line << "\n";
  }
  std::vector<std::string> args = {ORVESSA_GAME_BINARY, "--headless", "--script", Path(".script"),
                                   "--trace", Path(".trace"), "--seed", "1"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    const int out = open(Path(".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio flush inherited from
    // the parent.
    _exit(127);
  }
  return true;
}

int HeadlessGame::Wait(std::chrono::seconds timeout) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // Exit code 3 returns 3, while death by SIGSEGV (11) returns 128 + 11 = 139.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Kill();
  return -1;
}

void HeadlessGame::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::vector<nlohmann::json> HeadlessGame::Trace() const {
  std::vector<nlohmann::json> frames;
  std::ifstream in(Path(".trace"));
  std::string line;
  while (std::getline(in, line)) {
    // With exceptions off, a line that does not parse, such as a half-written last one, comes back
    // discarded.
    auto frame = nlohmann::json::parse(line, nullptr, false);
    if (!frame.is_discarded()) frames.push_back(std::move(frame));
  }
  return frames;
}

std::string HeadlessGame::Output() const {
  std::ifstream in(Path(".out"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ScratchFolder::ScratchFolder() {
  char pattern[] = "/tmp/orvessa-relay-e2e-XXXXXX";
  const char* made = mkdtemp(pattern);
  path_ = made ? made : "";
}

ScratchFolder::~ScratchFolder() {
  if (!path_.empty()) std::filesystem::remove_all(path_);
}

std::vector<nlohmann::json> TraceEvents(const std::vector<nlohmann::json>& trace, const std::string& type) {
  std::vector<nlohmann::json> found;
  for (const auto& frame : trace) {
    if (!frame.contains("events")) continue;
    for (const auto& event : frame["events"]) {
      if (event.value("type", "") == type) {
        nlohmann::json copy = event;
        // The number sits on the enclosing frame, so it is copied in before the event leaves it.
        copy["frame"] = frame["frame"];
        found.push_back(copy);
      }
    }
  }
  return found;
}
