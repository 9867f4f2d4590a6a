// The name server: authenticates a client and sends it on to the master. It offers
// nothing else.
#pragma once

#include <memory>
#include <span>

#include "servers/relay/RelayServer.h"
#include "servers/relay/roles/RoleHandlers.h"

namespace orv::relay_server {

class NameServerRole final : public RoleHandlers {
 public:
  explicit NameServerRole(RelayServer& server) : server_(server) {}

  std::unique_ptr<Peer> NewPeer(RequestThrottle requests, int64_t nowMs) override;
  const Access* AccessOf(uint8_t code) const override;
  void Handle(Peer& peer, const Request& request) override;
  const char* NotOffered() const override { return "the name server only authenticates"; }
  std::string StartNote() const override;

 private:
  static const Operation<NameServerRole, Peer> kOperations[];
  static std::span<const Operation<NameServerRole, Peer>> Operations();

  // Answers with the master's address.
  void Authenticate(Peer& peer, const Request& request);

  RelayServer& server_;
};

}  // namespace orv::relay_server
