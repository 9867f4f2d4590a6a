// ENet datagrams built byte by byte, as a hostile peer would write them, for the tests of
// the relay's datagram checks.
#pragma once

#include <cstdint>
#include <vector>

namespace enet_datagram {

constexpr uint16_t kNewPeer = 0xFFF;

// Starts a datagram to peer slot (kNewPeer for a connect), with the sent-time field.
std::vector<uint8_t> Header(uint16_t peer);
// The header an ENet peer writes for its connection: its slot on the far side and the
// session the two agreed.
std::vector<uint8_t> Header(uint16_t peer, uint8_t session);
void Put16(std::vector<uint8_t>& out, uint16_t value);
void Put32(std::vector<uint8_t>& out, uint32_t value);

// Commands, appended to a datagram. `data` bytes of 0x5A follow a send.
// ownPeer: the connecting side's own slot, kNewPeer for one that says it has none.
void Connect(std::vector<uint8_t>& out, uint32_t connectId, uint16_t ownPeer = 0);
void Ping(std::vector<uint8_t>& out);
// A disconnect that asks to be acknowledged, as ENet's own disconnect does.
void Disconnect(std::vector<uint8_t>& out);
// channel 0xFF: ENet's control channel, where the handshake's commands go.
void Acknowledge(std::vector<uint8_t>& out, uint16_t sequence, uint16_t sentTime = 1234, uint8_t channel = 0);
void SendReliable(std::vector<uint8_t>& out, uint16_t dataLength, uint16_t data);
void SendUnreliable(std::vector<uint8_t>& out, uint16_t dataLength, uint16_t data);
void Fragment(std::vector<uint8_t>& out, bool reliable, uint16_t dataLength, uint32_t count, uint32_t number,
              uint32_t total, uint32_t offset, uint16_t data);

// A whole connect datagram as ENet's connecting peer sends it.
std::vector<uint8_t> ConnectDatagram(uint32_t connectId, uint16_t ownPeer = 0);

}  // namespace enet_datagram
