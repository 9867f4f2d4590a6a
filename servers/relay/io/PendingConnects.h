// Connects that ENet has taken but whose sender has not yet shown that it receives at its
// address.
//
// Each ENet connect takes a peer slot, and ENet answers it and resends the answer for up
// to half a minute, so a burst of connect datagrams from one socket (or from a forged
// address) can fill every slot and turn the server into a reflector. Here each source
// address may have only a few connects pending, a pending connect is given up soon, and
// what is sent to an address before it has answered never outweighs what came from it.
//
// An address counts as answering only once it shows that it reads what the relay sends
// it: the sent time of every datagram holding a handshake's answer is replaced by a
// secret cookie of its source, which the source's ENet echoes in its acknowledgement, and
// the real time is put back before ENet reads that (DatagramBatching). The slot, the
// sequence numbers and the times of a handshake are all predictable; the cookie is not,
// so a sender that forges another's address cannot complete a handshake it does not
// read. A wrong echo ends a pending source's chance: it stays refused until its connect
// times out.
//
// Nothing tells a forged connect from a real one before its echo, so a connect never
// waits behind those of its address that have not answered: when the address has as many
// pending as it may, its oldest gives way (dropped, its peer reset) to the new one, and
// so does the oldest of all when the table or the host is full. A sender forging a
// victim's address then takes none of the victim's places for longer than it takes to
// send as many connects as the address may have pending; the victim's real connect,
// newest of all when it arrives, completes within its round trip unless the forger sends
// that many within it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orv::relay_server {

struct PendingConnectLimits {
  // The games of a household or small office behind one NAT address may connect at the
  // same moment, once to a port each; many more pending at once from one address are a
  // flood. Past them the address's oldest pending connect gives way to its newest.
  size_t perAddress = 8;
  // The handshake takes one round trip, but ENet resends a lost connect or answer only
  // after 0.5, 1.5 and 3.5 s, and the game's connect gives up after 5 s: a connect is
  // kept pending as long as its sender still tries, so that a slow link that loses a
  // datagram or two still gets through.
  int64_t timeoutMs = 5000;
  // Bounds this table's memory and the host's slots that handshakes not yet answered
  // take: as many as one host has peer slots. Past it the oldest of all gives way.
  size_t total = 4096;
  // Connections one address may hold on the port: the two players of each of the 32
  // rooms it may open. Its connects past them are dropped before a handshake, so that an
  // address at its share costs no more than its datagrams.
  size_t heldPerAddress = 64;
};

class PendingConnects {
 public:
  struct Source {
    uint32_t host = 0;  // network order, as ENet keeps it
    uint16_t port = 0;
    bool operator==(const Source&) const = default;
  };

  // Draws the key of this table's cookies from the system's random source.
  explicit PendingConnects(const PendingConnectLimits& limits);

  // A pending connect: its source and ENet's connect id.
  struct Connect {
    Source source;
    uint32_t connectId = 0;
    bool operator==(const Connect&) const = default;
  };

  // A new peer's connect of bytes from source, which may then reach ENet. When its
  // address has as many connects pending as it may, or the table (or, by hostFull, the
  // host that takes it) is full, the oldest pending connect of the address (or of all)
  // gives way and is returned, so that the peer ENet made for it can be dropped. A
  // connect repeated with the same id is not a new one.
  std::optional<Connect> AdmitConnect(Source source, uint32_t connectId, size_t bytes, int64_t nowMs,
                                      bool hostFull = false);
  // Any other datagram from source that does not name the peer slot ENet gave it.
  void NoteIncoming(Source source, size_t bytes);
  // The cookie of source: the same for every handshake of a source, so that the answers
  // to its several connects at once all carry the one it echoes; a keyed hash, so that
  // the cookies of its own handshakes tell a sender nothing of another source's.
  uint16_t CookieOf(Source source) const;
  // An acknowledgement of a handshake's answer from source, echoing echoed. True when
  // that is its cookie; a pending source is then answered and no longer pending. False
  // refuses the datagram, and a wrong echo from a pending source all its later ones.
  bool Answer(Source source, uint16_t echoed);
  // True when bytes may go to source now: it is not pending, or what went to it stays
  // within what came from it. Counts the bytes when true.
  bool AllowAnswer(Source source, size_t bytes);
  // Keeps an answer to pending source that AllowAnswer refused, in place of any kept
  // before. ENet resends a lost answer only after waiting twice as long as the time
  // before, and what the source sends meanwhile (its resent connect, or, when only its
  // acknowledgement was lost, its first messages) would otherwise pay for nothing but
  // that late resend: on a slow lossy link the handshake then outlasts its time-out.
  void Withhold(Source source, const uint8_t* data, size_t length);
  // The answer kept for source once what came from it pays for it, counted as sent;
  // empty while it does not, or when none is kept.
  std::vector<uint8_t> TakeWithheld(Source source);
  bool IsPending(Source source) const;
  // Forgets the connects pending longer than the time-out and returns them, so that the
  // peers ENet made for them can be dropped.
  std::vector<Connect> Expire(int64_t nowMs);

  size_t PendingFromAddress(uint32_t host) const;
  const PendingConnectLimits& Limits() const { return limits_; }
  bool Empty() const { return bySource_.empty(); }

 private:
  struct Arrival {
    Connect connect;
    int64_t since = 0;
  };
  // Every pending connect, oldest first.
  using Arrivals = std::list<Arrival>;
  struct Pending {
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    std::vector<Arrivals::iterator> connects = {};
    bool misanswered = false;
    std::vector<uint8_t> withheld = {};
  };
  static uint64_t Key(Source source) { return uint64_t{source.host} << 16 | source.port; }
  // Drops one pending connect; its source is forgotten with its last.
  void Drop(Arrivals::iterator arrival);
  // Forgets source with every connect it has pending.
  void Forget(uint64_t key);

  PendingConnectLimits limits_;
  std::unordered_map<uint64_t, Pending> bySource_;
  // Each address's pending connects, oldest first.
  std::unordered_map<uint32_t, std::deque<Arrivals::iterator>> byAddress_;
  Arrivals arrivals_;
  std::array<uint8_t, 32> cookieKey_{};
};

}  // namespace orv::relay_server
