/*
 * Runs an Xvfb for as long as the object lives. The server picks a free display number and reports
 * it through a pipe; the constructor waits for that report and sets Display, such as ":1", only if
 * one arrives. The destructor ends the server and reaps it.
 */
#include "tests/platform/PrivateXServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

PrivateXServer::PrivateXServer() {
  int fds[2];
  if (pipe(fds) != 0) return;
  const std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                        nullptr};
  if (posix_spawnp(&Pid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) Pid = -1;
  // The parent's copy of the write end must go first, or the read below would wait forever if Xvfb
  // exits without reporting.
  close(fds[1]);
  char number[16] = {};
  const ssize_t got = Pid > 0 ? read(fds[0], number, sizeof number - 1) : -1;
  close(fds[0]);
  if (got > 0) Display = ":" + std::string(number, number + got - (number[got - 1] == '\n' ? 1 : 0));
}

PrivateXServer::~PrivateXServer() {
  if (Pid > 0) {
    kill(Pid, SIGTERM);
    waitpid(Pid, nullptr, 0);
  }
}
