// A real PostgreSQL server of the test's own: a fresh cluster in a scratch folder,
// listening on a loopback port, run as the postgres user when the test runs as root
// (PostgreSQL refuses to run as root), stopped and removed at the end.
#pragma once

#include <string>

class PostgresServer {
 public:
  PostgresServer() = default;
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Creates the cluster with one database and starts it. False with `why` set when
  // PostgreSQL is not installed (`installed` false: the caller skips) or fails.
  bool Start(std::string& why, bool& installed);

  // Stops the server at once, as a crash would, and starts it again on the same port.
  bool Stop();
  bool Restart(std::string& why);

  // A libpq URI for the test's database.
  std::string Uri() const;
  int port() const { return port_; }

 private:
  bool Run(const std::string& command, std::string& output) const;

  std::string bin_;     // PostgreSQL's bin folder
  std::string folder_;  // holds data/ and the server's log
  std::string asUser_;  // "runuser -u postgres -- " when running as root
  int port_ = -1;
  bool running_ = false;
};
