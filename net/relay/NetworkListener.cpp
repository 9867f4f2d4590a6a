#include "net/relay/NetworkListener.h"

#include <cstdio>
#include <string>

#include "net/relay/Hashtable.h"
#include "net/relay/RelayLink.h"
#include "net/wire/ApplicationId.h"
#include "net/wire/RelayProtocol.h"
#include "platform/System.h"

namespace op = orv::wire::relay::op;
namespace key = orv::wire::relay::key;
namespace rc = orv::wire::relay::rc;

namespace {

constexpr const char* kAppVersion = "1.0";
constexpr const char* kRegion = "jp";
constexpr const char* kRoomPrefix = "Room";
constexpr uint8_t kPlayersPerRoom = 2;
constexpr uint8_t kDebugEventCode = 1;
constexpr uint8_t kDebugEventKey = 10;

void DebugLine(const JString& text) { DebugOutput(text.UTF8Representation().c_str()); }

}  // namespace

NetworkListener MatchListener;

void ServiceRelay() { MatchListener.Service(); }

// The peer keeps a reference to this object for its callbacks; as a member it is destroyed before
// the object's storage goes.
NetworkListener::NetworkListener() : Peer(*this, ConnectionProtocol::UDP) {}

NetworkListener::~NetworkListener() = default;

void NetworkListener::Service() { Peer.service(true); }

void NetworkListener::debugReturn(int, const JString& text) { DebugLine(text); }

int NetworkListener::PhotonConnect(const std::string& nameServer) {
  if (State != NetIdle) return -1;
  // A connection that ended on an error never passed through PhotonDisconnect: start
  // from a clean slate so nothing of it counts in this one.
  RoomNumber = 0;
  JoinCount = 0;
  IsCreator = false;
  Inbox.clear();
  InboxOverflowed = false;
  State = NetNameServer;
  if (!Peer.connect(JString(nameServer))) {
    State = NetIdle;
    return -1;
  }
  return 0;
}

int NetworkListener::PhotonDisconnect() {
  if (State == NetIdle) return -1;
  RoomNumber = 0;
  JoinCount = 0;
  IsCreator = false;
  State = NetIdle;
  // Blocks left over from this match must never reach the next one.
  Inbox.clear();
  InboxOverflowed = false;
  Peer.opLeave();
  Peer.disconnect();
  return 0;
}

int NetworkListener::PhotonSendBlock(const MatchBlock& block) {
  if (State != NetInRoom) return -1;
  Peer.opRaiseEvent(true, Object(MatchBlockToDictionary(block)), MatchEventCode);
  // Out now rather than at the next frame's service: a block must not wait a frame, and
  // a last block followed by the end of the connection must go before it.
  Peer.service(false);
  return 0;
}

int NetworkListener::PhotonRecvBlock(MatchBlock& block) {
  // Blocks that arrived before the opponent left or the connection broke are still this
  // match's (the queue is emptied when a match ends or a new connection starts): the
  // opponent's final count is often among them.
  if (State != NetInRoom && Inbox.empty()) return -1;
  DebugLine(JString("Size:") + static_cast<int64_t>(Inbox.size()));
  if (Inbox.empty()) return -1;
  block = Inbox.front();
  Inbox.pop_front();
  return 0;
}

void NetworkListener::Authenticate() {
  Dictionary parameters;
  parameters.put(key::ApplicationId, Object(JString(orv::wire::relay::kApplicationId)));
  parameters.put(key::AppVersion, Object(JString(kAppVersion)));
  parameters.put(key::Region, Object(JString(kRegion)));
  Peer.opCustom(OperationRequest(op::Authenticate, parameters), true, 0, false);
}

void NetworkListener::JoinRoom() {
  Dictionary parameters;
  parameters.put(key::RoomName, Object(RoomName));
  // The ticket comes from the master's reservation, so only the game server request carries one.
  if (State == NetGameServer) parameters.put(key::Ticket, Object(Ticket));
  Peer.opCustom(OperationRequest(op::JoinRoom, parameters), true, 0, false);
}

void NetworkListener::CreateRoom() {
  Hashtable properties;
  // The player limit goes inside the nested room properties, not beside the room name.
  properties.put(key::MaxPlayers, Object(kPlayersPerRoom));
  Dictionary parameters;
  parameters.put(key::RoomName, Object(RoomName));
  parameters.put(key::RoomProperties, Object(properties));
  if (State == NetGameServer) parameters.put(key::Ticket, Object(Ticket));
  Peer.opCustom(OperationRequest(op::CreateRoom, parameters), true, 0, false);
}

// Must run after each change of RoomNumber; number 0 gives "Room0".
void NetworkListener::RebuildRoomName() { RoomName = JString(kRoomPrefix) + RoomNumber; }

void NetworkListener::LogGameServer() {
  DebugLine(JString("GameServer IP:") + ServerAddress + ", GameName:" + RoomName);
}

// Ends the walk for a status or a server's return code; 1023 shows as "Error! (Code: 1023)". Inbox
// stays as it is, so blocks already received can still be taken.
void NetworkListener::Fail(int code) {
  ShowErrorMessageBox("NetworkError - PhotonNetwork", ("Error! (Code: " + std::to_string(code) + ")").c_str());
  Peer.opLeave();
  Peer.disconnect();
  State = NetIdle;
}

// Keeps what the next hop needs. Call it before disconnecting from the master, because the
// Disconnect status connects to ServerAddress, and the game server requests use RoomName and
// Ticket.
void NetworkListener::TakeReservation(const OperationResponse& response) {
  ServerAddress = response.getParameterForCode(key::Address).AsString();
  RoomName = response.getParameterForCode(key::RoomName).AsString();
  Ticket = response.getParameterForCode(key::Ticket).AsString();
  LogGameServer();
}

// Call only once the Disconnect status has come: the peer refuses a new connection while the old
// one exists or is closing.
void NetworkListener::ConnectNext(int nextState) {
  State = nextState;
  // The walk cannot go on without the next server: end it as a failed connection.
  if (!Peer.connect(ServerAddress)) Fail(StatusCode::ExceptionOnConnect);
}

void NetworkListener::onStatusChanged(int statusCode) {
  switch (statusCode) {
    case StatusCode::Connect:
      Authenticate();
      return;
    case StatusCode::Disconnect:
      // A close at the name server or master is a planned step. At the game server, in the room or
      // when idle it is the end, and Inbox is kept.
      if (State == NetNameServer) {
        ConnectNext(NetMaster);
      } else if (State == NetMaster) {
        ConnectNext(NetGameServer);
      } else {
        State = NetIdle;
      }
      return;
    default:
      Fail(statusCode);
      return;
  }
}

void NetworkListener::onOperationResponse(const OperationResponse& response) {
  const int16_t returnCode = response.getReturnCode();
  switch (response.getOperationCode()) {
    case op::Authenticate:
      // An answer that arrives after the walk was given up is ignored.
      if (State == NetIdle) return;
      // A refused id or version must end the walk here rather than go on to an empty
      // server address.
      if (returnCode != rc::Ok) {
        Fail(returnCode);
      } else if (State == NetNameServer) {
        ServerAddress = response.getParameterForCode(key::Address).AsString();
        DebugLine(JString("MasterServerAddress:") + ServerAddress);
        // Only starts the close; the connection to the master opens when the Disconnect status
        // arrives.
        Peer.disconnect();
      } else if (State == NetMaster) {
        Dictionary parameters;
        parameters.put(key::LobbyName, Object(JString("")));
        Peer.opCustom(OperationRequest(op::JoinLobby, parameters), true, 0, false);
      } else if (State == NetGameServer) {
        // Repeats on the game server what succeeded on the master: the creator creates the
        // reserved room, the other player joins it.
        if (IsCreator) {
          CreateRoom();
        } else {
          JoinRoom();
        }
      }
      return;
    case op::JoinLobby:
      RebuildRoomName();
      JoinRoom();
      return;
    case op::JoinRoom:
      if (returnCode == rc::Ok) {
        // Success on the master is only a reservation, so the walk moves on; success on the game
        // server means being in the room.
        if (State == NetMaster) {
          TakeReservation(response);
          IsCreator = false;
          Peer.disconnect();
        } else {
          State = NetInRoom;
        }
      } else if (State == NetMaster && returnCode == rc::NoSuchRoom) {
        // Nobody waits under this name, so create the room under the same name and become the one
        // who waits.
        CreateRoom();
      } else if (State == NetMaster && returnCode == rc::RoomFull) {
        // Tries the next name: if "Room0" is full, "Room1" is joined, or created if it does not
        // exist.
        ++RoomNumber;
        RebuildRoomName();
        JoinRoom();
      } else if (State != NetIdle) {
        // Any other refusal leaves the walk nowhere to go: waiting would only hang the lobby.
        Fail(returnCode);
      }
      return;
    case op::CreateRoom:
      if (returnCode == rc::Ok) {
        if (State == NetMaster) {
          TakeReservation(response);
          IsCreator = true;
          Peer.disconnect();
        } else {
          State = NetInRoom;
        }
      } else if (State == NetMaster && returnCode == rc::RoomExists) {
        // Another player created the same room a moment earlier: join it instead of
        // waiting forever.
        JoinRoom();
      } else if (State != NetIdle) {
        // A full server, or a refusal on the game server: the walk cannot go on.
        Fail(returnCode);
      }
      return;
    default:
      return;
  }
}

void NetworkListener::onEvent(const EventData& event) {
  switch (event.getCode()) {
    case orv::wire::relay::event::PlayerJoined:
      ++JoinCount;
      return;
    case orv::wire::relay::event::PlayerLeft:
      Peer.disconnect();
      return;
    case MatchEventCode:
      if (InboxOverflowed) return;
      if (Inbox.size() >= MaxInboxBlocks) {
        // Dropping a block would drop the attack or peaches it carries while the match goes
        // on; ending the connection is the lost link the game already knows how to end on.
        // The queued blocks stay to be taken.
        DebugOutput(("Inbox full: " + std::to_string(MaxInboxBlocks) +
                     " blocks wait untaken; the connection to the relay is ended")
                        .c_str());
        InboxOverflowed = true;
        Peer.opLeave();
        Peer.disconnect();
        return;
      }
      Inbox.push_back(MatchBlockFromDictionary(event.getParameterForCode(key::Data).AsDictionary()));
      return;
    case kDebugEventCode: {
      char line[64];
      std::snprintf(line, sizeof line, "DataReceived! %d!",
                    static_cast<int>(event.getParameterForCode(kDebugEventKey).AsInteger()));
      DebugOutput(line);
      return;
    }
    default:
      return;
  }
}

Dictionary MatchBlockToDictionary(const MatchBlock& block) {
  Dictionary data;
  data.put(1, Object(block.FrameCount));
  data.put(2, Object(block.StolenPeach));
  // The two ids travel as 16-bit values, so they must lie in -32768 to 32767; -1 survives
  // unchanged. Reserved bytes are not sent.
  data.put(3, Object(static_cast<int16_t>(block.TakenId)));
  data.put(4, Object(block.PeachNum));
  data.put(5, Object(static_cast<int16_t>(block.AttackId)));
  return data;
}

MatchBlock MatchBlockFromDictionary(const Dictionary& data) {
  // A missing key reads as a default Object, so an incomplete dictionary still yields a block. The
  // keys and the short or integer reads must match MatchBlockToDictionary.
  auto value = [&data](uint8_t k) {
    const Object* v = data.getValue(k);
    return v ? *v : Object();
  };
  MatchBlock block;
  block.FrameCount = value(1).AsInteger();
  block.StolenPeach = value(2).AsInteger();
  block.TakenId = value(3).AsShort();
  block.PeachNum = value(4).AsInteger();
  block.AttackId = value(5).AsShort();
  return block;
}
