// The name server: authenticates a client and sends it on to the master. It offers
// nothing else.
#pragma once

#include <memory>
#include <span>

#include "servers/relay/RelayServer.h"
#include "servers/relay/roles/RoleHandlers.h"

namespace orv::relay_server {

class NameServerRole final : public TabledRole<NameServerRole, Peer> {
 public:
  explicit NameServerRole(RelayServer& server) : server_(server) {}

  // The role's operations, each with its handler.
  static std::span<const Operation<NameServerRole, Peer>> Operations();

  std::unique_ptr<Peer> NewPeer(RequestThrottle requests, int64_t nowMs) override;
  const char* NotOffered() const override { return "the name server only authenticates"; }
  std::string StartNote() const override;

 private:
  static const Operation<NameServerRole, Peer> kOperations[];

  // Answers with the master's address.
  void Authenticate(Peer& peer, const Request& request);

  RelayServer& server_;
};

}  // namespace orv::relay_server
