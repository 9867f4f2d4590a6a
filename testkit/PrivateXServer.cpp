#include "testkit/PrivateXServer.h"

#include <signal.h>
#include <unistd.h>

PrivateXServer::PrivateXServer() {
  // Xvfb writes its display number to this pipe once it accepts clients; the write end is
  // left open across the start so that the server inherits it.
  int fds[2];
  if (pipe(fds) != 0) return;
  const bool started = Server.Start(
      {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
  close(fds[1]);
  char number[16] = {};
  const ssize_t got = started ? read(fds[0], number, sizeof number - 1) : -1;
  close(fds[0]);
  if (got > 0) Display = ":" + std::string(number, number + got - (number[got - 1] == '\n' ? 1 : 0));
}

PrivateXServer::~PrivateXServer() {
  if (Server.Running()) Server.Stop(SIGTERM);
}
