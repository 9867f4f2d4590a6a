#include "tests/servers/ranking/PostgresServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

// A port that was free a moment ago, below the system's ephemeral range so that no
// outgoing connection takes it before the server listens.
int FreePort() {
  static std::mt19937 draw(std::random_device{}());
  std::uniform_int_distribution<int> ports(20000, 32000);
  for (int attempt = 0; attempt < 100; ++attempt) {
    int port = ports(draw);
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool free = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) close(probe);
    if (free) return port;
  }
  return -1;
}

// The newest installed PostgreSQL's bin folder, or "".
std::string FindBin() {
  std::string best;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
    std::string bin = entry.path().string() + "/bin";
    if (std::filesystem::exists(bin + "/initdb") && bin > best) best = bin;
  }
  return best;
}

}  // namespace

bool PostgresServer::Run(const std::string& command, std::string& output) const {
  output.clear();
  FILE* pipe = popen((asUser_ + command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  return pclose(pipe) == 0;
}

bool PostgresServer::Start(std::string& why, bool& installed) {
  bin_ = FindBin();
  installed = !bin_.empty();
  if (!installed) {
    why = "PostgreSQL is not installed (Debian's postgresql package; tools/install-deps.sh installs it)";
    return false;
  }
  char pattern[] = "/tmp/orvessa-postgres-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    why = "cannot make a scratch folder";
    return false;
  }
  folder_ = pattern;
  if (geteuid() == 0) {
    passwd* postgres = getpwnam("postgres");
    if (postgres == nullptr || chown(folder_.c_str(), postgres->pw_uid, postgres->pw_gid) != 0) {
      why = "running as root, but there is no postgres user to run the server as";
      return false;
    }
    asUser_ = "runuser -u postgres -- ";
  }
  std::string output;
  if (!Run(bin_ + "/initdb --auth=trust --username=orvessa --encoding=UTF8 --locale=C.UTF-8 -D '" + folder_ +
               "/data'",
           output)) {
    why = "initdb failed: " + output;
    return false;
  }
  port_ = FreePort();
  return Restart(why);
}

bool PostgresServer::Restart(std::string& why) {
  std::string output;
  // Only TCP on loopback: no socket file in a system folder, none in the scratch one.
  std::string options = "-c listen_addresses=127.0.0.1 -c port=" + std::to_string(port_) +
                        " -c unix_socket_directories= -c fsync=on";
  if (!Run(bin_ + "/pg_ctl -w -t 60 -D '" + folder_ + "/data' -l '" + folder_ + "/server.log' -o '" + options +
               "' start",
           output)) {
    why = "pg_ctl start failed: " + output;
    return false;
  }
  running_ = true;
  if (!Run(bin_ + "/psql -h 127.0.0.1 -p " + std::to_string(port_) +
               " -U orvessa -d postgres -qtAc 'SELECT 1' >/dev/null && " + bin_ + "/createdb -h 127.0.0.1 -p " +
               std::to_string(port_) + " -U orvessa ranking 2>/dev/null; true",
           output)) {
    why = "cannot reach the started server: " + output;
    return false;
  }
  return true;
}

bool PostgresServer::Stop() {
  if (!running_) return true;
  std::string output;
  running_ = false;
  return Run(bin_ + "/pg_ctl -w -D '" + folder_ + "/data' -m immediate stop", output);
}

PostgresServer::~PostgresServer() {
  Stop();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::string PostgresServer::Uri() const {
  return "postgresql://orvessa@127.0.0.1:" + std::to_string(port_) + "/ranking";
}
