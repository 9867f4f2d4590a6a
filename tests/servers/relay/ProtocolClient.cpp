#include "tests/servers/relay/ProtocolClient.h"

#include <thread>

#include "net/wire/ApplicationId.h"

using orv::transport::ClientConnection;
using orv::wire::Message;
using orv::wire::MessageKind;
using orv::wire::Value;

orv::wire::Table AuthenticateParameters(const std::string& appId, const std::string& version,
                                        const std::string& region) {
  return {{orv::wire::relay::key::ApplicationId, Value::String(appId)},
          {orv::wire::relay::key::AppVersion, Value::String(version)},
          {orv::wire::relay::key::Region, Value::String(region)}};
}

orv::wire::Table RoomNameParameters(const std::string& room) {
  return {{orv::wire::relay::key::RoomName, Value::String(room)}};
}

bool ProtocolClient::PumpOnce() {
  Event event;
  if (connection_.Poll(event)) {
    seen_.push_back(std::move(event));
    return true;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return false;
}

bool ProtocolClient::Connect(const std::string& address) {
  if (!connection_.Connect(address)) return false;
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    PumpOnce();
    for (auto it = seen_.begin(); it != seen_.end(); ++it) {
      if (it->type == ClientConnection::EventType::Connected) {
        seen_.erase(it);
        return true;
      }
      if (it->type == ClientConnection::EventType::Closed) return false;
    }
  }
  return false;
}

bool ProtocolClient::ConnectAndAuthenticate(const std::string& address, const std::string& appId) {
  if (!Connect(address)) return false;
  SendRequest(orv::wire::relay::op::Authenticate, AuthenticateParameters(appId.empty() ? orv::wire::relay::kApplicationId : appId));
  const auto answer = WaitResponse(orv::wire::relay::op::Authenticate);
  return answer && answer->returnCode == 0;
}

bool ProtocolClient::SendRequest(uint8_t operation, orv::wire::Table parameters) {
  Message m;
  m.kind = MessageKind::Request;
  m.code = operation;
  m.parameters = std::move(parameters);
  const bool queued = connection_.Send(m, true);
  connection_.Flush();
  return queued;
}

bool ProtocolClient::SendRaw(const std::vector<uint8_t>& bytes) {
  const bool queued = connection_.SendEncoded(bytes, true);
  connection_.Flush();
  return queued;
}

std::optional<Message> ProtocolClient::WaitResponse(uint8_t operation) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (auto it = seen_.begin(); it != seen_.end(); ++it) {
      if (it->type == ClientConnection::EventType::Received && it->message.kind == MessageKind::Response &&
          it->message.code == operation) {
        Message m = it->message;
        seen_.erase(it);
        return m;
      }
    }
    PumpOnce();
  }
  return std::nullopt;
}

std::optional<Message> ProtocolClient::WaitEvent(uint8_t code) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (auto it = seen_.begin(); it != seen_.end(); ++it) {
      if (it->type == ClientConnection::EventType::Received && it->message.kind == MessageKind::Event &&
          it->message.code == code) {
        Message m = it->message;
        seen_.erase(it);
        return m;
      }
    }
    PumpOnce();
  }
  return std::nullopt;
}

std::optional<ClientConnection::CloseCause> ProtocolClient::WaitClosed() {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout + kTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (auto it = seen_.begin(); it != seen_.end(); ++it) {
      if (it->type == ClientConnection::EventType::Closed) return it->cause;
    }
    PumpOnce();
  }
  return std::nullopt;
}

std::vector<Message> ProtocolClient::CollectEvents(uint8_t code, std::chrono::milliseconds duration) {
  return Collect(MessageKind::Event, code, duration);
}

std::vector<Message> ProtocolClient::CollectResponses(uint8_t operation, std::chrono::milliseconds duration) {
  return Collect(MessageKind::Response, operation, duration);
}

std::vector<Message> ProtocolClient::Collect(MessageKind kind, uint8_t code, std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) PumpOnce();
  std::vector<Message> messages;
  for (auto it = seen_.begin(); it != seen_.end();) {
    if (it->type == ClientConnection::EventType::Received && it->message.kind == kind && it->message.code == code) {
      messages.push_back(it->message);
      it = seen_.erase(it);
    } else {
      ++it;
    }
  }
  return messages;
}

Reservation Reserve(uint16_t masterPort, uint8_t operation, const std::string& lobbyRoom) {
  namespace key = orv::wire::relay::key;
  Reservation reservation;
  ProtocolClient master;
  if (!master.ConnectAndAuthenticate("127.0.0.1:" + std::to_string(masterPort))) return reservation;
  master.SendRequest(operation, {{key::RoomName, orv::wire::Value::String(lobbyRoom)}});
  const auto answer = master.WaitResponse(operation);
  if (!answer) return reservation;
  reservation.returnCode = answer->returnCode;
  if (answer->returnCode != orv::wire::relay::rc::Ok) return reservation;
  reservation.address = answer->parameters.at(key::Address).Text();
  reservation.room = answer->parameters.at(key::RoomName).Text();
  reservation.ticket = answer->parameters.at(key::Ticket).Text();
  return reservation;
}

orv::wire::Table EntryParameters(const Reservation& reservation) {
  namespace key = orv::wire::relay::key;
  return {{key::RoomName, orv::wire::Value::String(reservation.room)},
          {key::Ticket, orv::wire::Value::String(reservation.ticket)}};
}

int Enter(ProtocolClient& client, const Reservation& reservation, uint8_t operation) {
  if (!client.ConnectAndAuthenticate(reservation.address)) return -100;
  client.SendRequest(operation, EntryParameters(reservation));
  const auto answer = client.WaitResponse(operation);
  return answer ? answer->returnCode : -100;
}
