/*
 * Sends clients on to the master: authentication is the only operation offered, and its answer
 * carries the master's address, worked out from the configuration.
 */
#include "servers/relay/roles/NameServerRole.h"

#include "net/wire/RelayProtocol.h"

namespace orv::relay_server {

namespace op = orv::wire::relay::op;
namespace key = orv::wire::relay::key;

constexpr Operation<NameServerRole, Peer> NameServerRole::kOperations[] = {
    {op::Authenticate, Access::Anyone, &NameServerRole::Authenticate},
};

std::span<const Operation<NameServerRole, Peer>> NameServerRole::Operations() {
  static_assert(EachCodeOnce(kOperations), "two lines of the table share an operation code");
  return kOperations;
}

std::unique_ptr<Peer> NameServerRole::NewPeer(RequestThrottle requests, int64_t) {
  return std::make_unique<Peer>(requests);
}

std::string NameServerRole::StartNote() const {
  const RelayConfig& config = server_.Config();
  // Other roles add nothing to the start line.
  return config.role == RelayRole::Name ? ", master at " + config.masterAddress : std::string();
}

void NameServerRole::Authenticate(Peer& peer, const Request& request) {
  const RelayConfig& config = server_.Config();
  orv::wire::Table answer;
  // A name server on its own takes the master's address whole from the configuration. In other
  // roles it is joined from the public host and the master's port, so host H and port 4000 give
  // H:4000.
  answer[key::Address] = orv::wire::Value::String(config.role == RelayRole::Name
                                                      ? config.masterAddress
                                                      : config.publicHost + ":" + std::to_string(config.masterPort));
  server_.Authenticate(peer, request.message.parameters, std::move(answer));
}

}  // namespace orv::relay_server
