#include "tests/servers/relay/EnetDatagrams.h"

#include <enet/enet.h>

namespace enet_datagram {
namespace {

constexpr uint8_t kAcknowledge = ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;

void CommandHeader(std::vector<uint8_t>& out, uint8_t command, uint16_t sequence, uint8_t channel = 0) {
  out.push_back(command);
  out.push_back(channel);
  Put16(out, sequence);
}

void Payload(std::vector<uint8_t>& out, uint16_t data) { out.insert(out.end(), data, 0x5A); }

}  // namespace

void Put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, static_cast<uint16_t>(value >> 16));
  Put16(out, static_cast<uint16_t>(value));
}

std::vector<uint8_t> Header(uint16_t peer) {
  std::vector<uint8_t> out;
  Put16(out, static_cast<uint16_t>(peer | ENET_PROTOCOL_HEADER_FLAG_SENT_TIME));
  Put16(out, 1234);
  return out;
}

std::vector<uint8_t> Header(uint16_t peer, uint8_t session) {
  return Header(static_cast<uint16_t>(peer | (session << ENET_PROTOCOL_HEADER_SESSION_SHIFT &
                                               ENET_PROTOCOL_HEADER_SESSION_MASK)));
}

void Connect(std::vector<uint8_t>& out, uint32_t connectId, uint16_t ownPeer) {
  CommandHeader(out, ENET_PROTOCOL_COMMAND_CONNECT | kAcknowledge, 1, 0xFF);
  Put16(out, ownPeer);  // the connecting side's own peer id
  out.push_back(0xFF);
  out.push_back(0xFF);
  Put32(out, 1400);    // mtu
  Put32(out, 32768);   // window size
  Put32(out, 1);       // channels
  Put32(out, 0);       // incoming bandwidth
  Put32(out, 0);       // outgoing bandwidth
  Put32(out, 5000);    // throttle interval
  Put32(out, 2);       // throttle acceleration
  Put32(out, 2);       // throttle deceleration
  Put32(out, connectId);
  Put32(out, 0);       // data
}

void Ping(std::vector<uint8_t>& out) { CommandHeader(out, ENET_PROTOCOL_COMMAND_PING | kAcknowledge, 2); }

void Disconnect(std::vector<uint8_t>& out) {
  CommandHeader(out, ENET_PROTOCOL_COMMAND_DISCONNECT | kAcknowledge, 2, 0xFF);
  Put32(out, 0);  // data
}

void Acknowledge(std::vector<uint8_t>& out, uint16_t sequence, uint16_t sentTime, uint8_t channel) {
  CommandHeader(out, ENET_PROTOCOL_COMMAND_ACKNOWLEDGE, 0, channel);
  Put16(out, sequence);  // the acknowledged command's sequence number
  Put16(out, sentTime);  // and the sent time of the datagram it came in
}

void SendReliable(std::vector<uint8_t>& out, uint16_t dataLength, uint16_t data) {
  CommandHeader(out, ENET_PROTOCOL_COMMAND_SEND_RELIABLE | kAcknowledge, 2);
  Put16(out, dataLength);
  Payload(out, data);
}

void SendUnreliable(std::vector<uint8_t>& out, uint16_t dataLength, uint16_t data) {
  CommandHeader(out, ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE, 1);
  Put16(out, 1);
  Put16(out, dataLength);
  Payload(out, data);
}

void Fragment(std::vector<uint8_t>& out, bool reliable, uint16_t dataLength, uint32_t count, uint32_t number,
              uint32_t total, uint32_t offset, uint16_t data) {
  CommandHeader(out,
                reliable ? ENET_PROTOCOL_COMMAND_SEND_FRAGMENT | kAcknowledge
                         : ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT,
                static_cast<uint16_t>(2 + number));
  Put16(out, 2);  // start sequence number
  Put16(out, dataLength);
  Put32(out, count);
  Put32(out, number);
  Put32(out, total);
  Put32(out, offset);
  Payload(out, data);
}

std::vector<uint8_t> ConnectDatagram(uint32_t connectId, uint16_t ownPeer) {
  std::vector<uint8_t> out = Header(kNewPeer);
  Connect(out, connectId, ownPeer);
  return out;
}

}  // namespace enet_datagram
