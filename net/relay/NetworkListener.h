// The online half of the match link: walks the relay client from the name server through
// the master to a two-player room on the game server, then carries match blocks as
// events. Everything runs on the game thread; the callbacks run inside Service.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "net/match/MatchBlock.h"
#include "net/relay/JString.h"
#include "net/relay/LitePeer.h"
#include "net/relay/PhotonListener.h"

enum NetStateValue {
  NetIdle = 0,        // no connection
  NetNameServer = 1,  // connecting to, or authenticating at, the name server
  NetMaster = 2,      // connecting to, or matchmaking on, the master
  NetGameServer = 3,  // connecting to, or entering the room on, the game server
  NetInRoom = 4,      // in the room: blocks may be sent and received
};

// The match event's code and the keys of its dictionary.
inline constexpr uint8_t MatchEventCode = 2;
// Received blocks waiting to be taken: ten seconds of an honest opponent's blocks, far more
// than the game leaves waiting (it takes a backlog faster than one a frame). A block past
// it ends the connection as lost instead of being queued: a flooding opponent (or relay)
// cannot grow the queue without end, and no block of a match that goes on is dropped.
inline constexpr size_t MaxInboxBlocks = 600;

class NetworkListener : public PhotonListener {
 public:
  NetworkListener();
  ~NetworkListener() override;
  NetworkListener(const NetworkListener&) = delete;
  NetworkListener& operator=(const NetworkListener&) = delete;

  void debugReturn(int debugLevel, const JString& text) override;
  void onOperationResponse(const OperationResponse& response) override;
  void onStatusChanged(int statusCode) override;
  void onEvent(const EventData& event) override;

  // Starts the walk to a room at the name server nameServer ("HOST:PORT"). -1 if a
  // connection exists already or the peer refused to start (the state then stays
  // NetIdle); 0 otherwise.
  int PhotonConnect(const std::string& nameServer);
  // Ends the connection and forgets the room, its join count and any queued block.
  // -1 in NetIdle, 0 otherwise.
  int PhotonDisconnect();
  // Sends block to the other player as the match event; it leaves at once, not with the
  // next Service. -1 outside NetInRoom.
  int PhotonSendBlock(const MatchBlock& block);
  // Takes the oldest received block. -1 when none is queued; blocks received before the
  // connection ended can still be taken until PhotonDisconnect or PhotonConnect. At most
  // MaxInboxBlocks wait; one more ends the connection (it is not queued).
  int PhotonRecvBlock(MatchBlock& block);
  // Received blocks not yet taken.
  size_t GetInboxSize() const { return Inbox.size(); }

  // Services the peer: sends what is queued and runs every callback. Once per frame.
  void Service();

  int GetState() const { return State; }
  int GetJoinCount() const { return JoinCount; }
  bool GetIsCreator() const { return IsCreator; }

 private:
  void Authenticate();
  void JoinRoom();
  void CreateRoom();
  void RebuildRoomName();
  void LogGameServer();
  void Fail(int code);
  // Keeps the game server's address, the room's name there and the ticket from a master's
  // join or create answer.
  void TakeReservation(const OperationResponse& response);
  void ConnectNext(int nextState);

  LitePeer Peer;
  JString ServerAddress;
  JString RoomName;
  // The master's reservation ticket, shown to the game server with the join or create.
  JString Ticket;
  int32_t RoomNumber = 0;
  int32_t JoinCount = 0;
  bool IsCreator = false;
  std::deque<MatchBlock> Inbox;
  // The inbox overflowed and the connection is ending: later blocks are not taken.
  bool InboxOverflowed = false;
  int32_t State = NetIdle;
};

// Match block <-> the match event's dictionary (keys 1 to 5; the two ids travel as 16-bit
// integers and are sign-extended back; a missing or mistyped key reads as 0).
Dictionary MatchBlockToDictionary(const MatchBlock& block);
MatchBlock MatchBlockFromDictionary(const Dictionary& data);
