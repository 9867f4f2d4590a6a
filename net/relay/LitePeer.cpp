/*
 * Translates between the relay client's own types and the wire messages of one ClientConnection.
 * Requests leave through opCustom, which the raise and leave calls also use. What comes back is
 * polled in service and reaches the listener as a status, a response or an event, so the listener
 * makes no progress unless service keeps being called with dispatch on.
 */
#include "net/relay/LitePeer.h"

#include "net/transport/ClientConnection.h"
#include "net/wire/RelayProtocol.h"

using orv::transport::ClientConnection;

namespace {

// Only a requested close may map to Disconnect: NetworkListener moves on to the next server on
// that status and treats the other closing statuses as failures.
int StatusForClose(ClientConnection::CloseCause cause) {
  switch (cause) {
    case ClientConnection::CloseCause::Requested: return StatusCode::Disconnect;
    case ClientConnection::CloseCause::ConnectFailed: return StatusCode::ExceptionOnConnect;
    case ClientConnection::CloseCause::TimedOut: return StatusCode::TimeoutDisconnect;
    case ClientConnection::CloseCause::ByServer: return StatusCode::DisconnectByServer;
    case ClientConnection::CloseCause::ServerFull: return StatusCode::DisconnectByServerFull;
    case ClientConnection::CloseCause::Refused: return StatusCode::DisconnectByServerLogic;
    case ClientConnection::CloseCause::Malformed: return StatusCode::DisconnectProtocolError;
  }
  return StatusCode::DisconnectByServer;
}

Dictionary ToDictionary(const orv::wire::Table& table) {
  Dictionary dictionary;
  dictionary.FillFromWire(table);
  return dictionary;
}

}  // namespace

LitePeer::LitePeer(PhotonListener& listener, uint8_t /*connectionProtocol: UDP is the only one*/)
    : listener_(listener), connection_(std::make_unique<ClientConnection>(orv::wire::relay::kMaxMessageBytes)) {}

// Defined here because the header only declares ClientConnection, and unique_ptr needs the full
// type to delete it.
LitePeer::~LitePeer() = default;

bool LitePeer::connect(const JString& serverAddress) {
  return connection_->Connect(serverAddress.UTF8Representation());
}

void LitePeer::disconnect() { connection_->Disconnect(); }

bool LitePeer::IsConnected() const { return connection_->IsConnected(); }

void LitePeer::service(bool dispatchIncomingCommands) {
  ClientConnection::Event event;
  // No listener callback runs on this path, so PhotonSendBlock can push a block out without
  // handling arrivals in the middle of a send.
  if (!dispatchIncomingCommands) {
    connection_->Flush();
    return;
  }
  // Callbacks may use this peer while the loop runs: NetworkListener answers Connect with a
  // request and Disconnect with the next connect.
  while (connection_->Poll(event)) {
    switch (event.type) {
      case ClientConnection::EventType::Connected:
        listener_.onStatusChanged(StatusCode::Connect);
        break;
      case ClientConnection::EventType::Closed:
        // The decode error goes out first, as the status that follows is only a number.
        if (event.cause == ClientConnection::CloseCause::Malformed) {
          listener_.debugReturn(DebugLevel::Error, JString("relay: malformed message from the server (") +
                                                       orv::wire::DecodeErrorText(event.decodeError) + ")");
        }
        listener_.onStatusChanged(StatusForClose(event.cause));
        break;
      case ClientConnection::EventType::Received: {
        const orv::wire::Message& m = event.message;
        if (m.kind == orv::wire::MessageKind::Response) {
          // The text is only for the log; the response is delivered either way. Code 5 refused
          // with -2 and "full" reads "relay: operation 5 refused (-2): full".
          if (m.returnCode != 0 && !m.debugMessage.empty()) {
            listener_.debugReturn(DebugLevel::Warning, JString("relay: operation ") + m.code + " refused (" +
                                                           m.returnCode + "): " + m.debugMessage);
          }
          listener_.onOperationResponse(
              OperationResponse(m.code, m.returnCode, JString(m.debugMessage), ToDictionary(m.parameters)));
        } else {
          listener_.onEvent(EventData(m.code, ToDictionary(m.parameters)));
        }
        break;
      }
    }
  }
}

bool LitePeer::opCustom(const OperationRequest& request, bool sendReliable, uint8_t channelId, bool encrypt) {
  // Refused before anything is encoded; the listener is told during this call, not in a later
  // service.
  if (channelId != 0 || encrypt) {
    listener_.debugReturn(DebugLevel::Error, "relay: only channel 0 without encryption is offered");
    return false;
  }
  orv::wire::Message message;
  message.kind = orv::wire::MessageKind::Request;
  message.code = request.getOperationCode();
  message.parameters = request.getParameters().ToWire();
  return connection_->Send(message, sendReliable);
}

bool LitePeer::opRaiseEvent(bool reliable, const Object& data, uint8_t eventCode, uint8_t channelId) {
  Dictionary parameters;
  // The event code travels as a parameter because the message's own code already names the
  // operation.
  parameters.put(orv::wire::relay::key::EventCode, Object(eventCode));
  parameters.put(orv::wire::relay::key::Data, data);
  return opCustom(OperationRequest(orv::wire::relay::op::RaiseEvent, parameters), reliable, channelId);
}

// Leaves the connection itself open; NetworkListener follows it with disconnect.
bool LitePeer::opLeave() {
  return opCustom(OperationRequest(orv::wire::relay::op::Leave, Dictionary()), true);
}
