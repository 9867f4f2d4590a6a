// The benchmark's baseline: the ranking server's HTTP layer (same worker pool,
// limits and keep-alive loop) answering every request with a constant reply,
// without parsing the form or touching a database.

#include <cstdio>
#include <string>

#include "servers/ranking/BoundedHttpServer.h"
#include "servers/ranking/LeaderboardPage.h"

int main() {
  Leaderboard board;
  for (int i = 0; i < 100; ++i) {
    board.proven.push_back({.id = i + 1,
                            .name = "player" + std::to_string(i),
                            .score = 1000000 - i * 997,
                            .submittedAtMs = 1797000000000 + i * 60000,
                            .proof = ProofState::Proven,
                            .reason = {}});
  }
  const std::string page = RenderLeaderboardPage(board, 100);

  // Every benchmark client comes from 127.0.0.1.
  HttpLimits limits;
  limits.connections.maxConnectionsPerAddress = limits.connections.maxConnections;
  BoundedHttpServer server(limits);
  server.Post(R"((?:http://[^/?#]*)?/contents/24/authtest\.php)",
              [](const httplib::Request&, httplib::Response& res) { Reply(res, 200, "OK"); });
  server.Get("/", [&page](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html; charset=utf-8");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
    return 1;
  }
  std::printf("constant-answer server listening on http://127.0.0.1:%d/\n", port);
  std::fflush(stdout);
  return server.Serve() ? 0 : 1;
}
