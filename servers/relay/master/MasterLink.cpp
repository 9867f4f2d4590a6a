/*
 * Runs the game server's link to its master as a state machine: Idle, Connecting, AwaitingProof,
 * Proven. Pump starts a connection when one is due, gives up on a late proof, and hands each
 * polled event to Take, which moves the state on. SendHello draws the challenge that the answer is
 * checked against, and Unproven throws the connection away when that check fails or comes too
 * late. Outgoing messages go through Send, which numbers and signs them. Reports and notices leave
 * only in Proven, so Pump has to run regularly for anything to be sent.
 */
#include "servers/relay/master/MasterLink.h"

#include "net/wire/RelayProtocol.h"
#include "servers/relay/RelayLog.h"
#include "servers/relay/master/MasterProof.h"
#include "servers/relay/master/RelaySecret.h"

namespace orv::relay_server {

using orv::transport::ClientConnection;

namespace {

std::unique_ptr<ClientConnection> NewConnection() {
  return std::make_unique<ClientConnection>(orv::wire::relay::kMaxMessageBytes);
}

}  // namespace

MasterLink::MasterLink(std::string masterAddress, std::string key, std::string serverId)
    : masterAddress_(std::move(masterAddress)),
      key_(std::move(key)),
      serverId_(std::move(serverId)),
      connection_(NewConnection()) {}

void MasterLink::Tell(const to_master::RoomNotice& notice, int64_t nowSeconds) {
  if (state_ == State::Proven) Send(to_master::RoomNoticeMessage(notice), nowSeconds);
}

void MasterLink::SendCensus(const std::vector<std::string>& rooms, int64_t nowSeconds) {
  // The census number is raised once, before the loop, so all pages of one census carry the same
  // number. They must go out in page order, because RoomPlacement::Census drops a census whose
  // pages do not follow each other.
  for (const to_master::RoomCensusPage& page : to_master::CensusPages(serverId_, ++census_, rooms)) {
    Send(to_master::RoomCensusMessage(page), nowSeconds);
  }
}

// Takes the message by value so that signing works on a copy of its own. The sequence number
// starts at 1 and is not reset on a new connection; it grows for as long as this object lives.
void MasterLink::Send(orv::wire::Message message, int64_t nowSeconds) {
  to_master::SignServerMessage(message, key_, ++sequence_, nowSeconds);
  connection_->Send(message, true);
  connection_->Flush();
}

void MasterLink::Pump(int64_t nowMs, int64_t nowSeconds) {
  if (state_ == State::Idle && nowMs >= nextAttempt_) {
    // Set before the attempt, so a Connect that fails at once also waits a second instead of being
    // tried again every round.
    nextAttempt_ = nowMs + kRetryAfterMs;
    if (connection_->Connect(masterAddress_)) {
      state_ = State::Connecting;
    } else {
      RelayLog(LogKind::Error, "master_unreachable", {{"master", masterAddress_}}, "cannot connect to the master at %s",
               masterAddress_.c_str());
    }
  }
  // Checked before polling, so a proof still queued when the deadline has passed counts as late.
  if (state_ == State::AwaitingProof && nowMs >= proofDueAt_) {
    static const std::string late = "no proof within " + std::to_string(kProofWithinMs / 1000) + " seconds";
    Unproven(late.c_str(), nowMs);
    return;
  }
  // The state is tested before each poll because Take can replace the connection and fall back to
  // Idle; the loop then stops until the next attempt is due.
  ClientConnection::Event event;
  while (state_ != State::Idle && connection_->Poll(event)) Take(event, nowMs, nowSeconds);
}

void MasterLink::Take(const ClientConnection::Event& event, int64_t nowMs, int64_t nowSeconds) {
  switch (event.type) {
    case ClientConnection::EventType::Connected:
      unreachableLogged_ = false;
      SendHello(nowMs, nowSeconds);
      return;
    case ClientConnection::EventType::Closed:
      // A close means different things by state: before the proof it counts as a failed proof,
      // after it as a lost master, and while still connecting as no answer.
      if (state_ == State::AwaitingProof) {
        // The real master closes a hello signed with another key or sent by a clock far off.
        static const std::string closed =
            "it closed the connection before proving it (a master refuses a hello signed with another key or from a "
            "clock more than " + std::to_string(to_master::kMaxClockSkewSeconds) + " seconds off)";
        Unproven(closed.c_str(), nowMs);
        return;
      }
      if (state_ == State::Proven) {
        RelayLog(LogKind::Error, "master_lost", {{"master", masterAddress_}}, "lost the master at %s; connecting again",
                 masterAddress_.c_str());
      } else if (!unreachableLogged_) {
        RelayLog(LogKind::Error, "master_unanswering", {{"master", masterAddress_}},
                 "the master at %s does not answer; trying every second", masterAddress_.c_str());
        // Keeps a master that stays down to one log line; the Connected event clears it, so the
        // next outage is logged again.
        unreachableLogged_ = true;
      }
      state_ = State::Idle;
      nextAttempt_ = nowMs + kRetryAfterMs;
      return;
    case ClientConnection::EventType::Received:
      if (state_ == State::AwaitingProof) {
        if (const char* why = to_master::ProofRefusal(event.message, key_, challenge_, serverId_)) {
          Unproven(why, nowMs);
          return;
        }
        state_ = State::Proven;
        // Service looks at nextReport_ right after Pump, so the first report leaves in the same
        // round as the proof is accepted.
        nextReport_ = nowMs;
        // The master knows none of this server's rooms on a new connection.
        reportsSinceCensus_ = 0;
        // A later failure to prove the key is logged at once, even within a minute of the last
        // such line.
        nextUnprovenLog_ = 0;
        RelayLog(LogKind::Notice, "master_linked", {{"master", masterAddress_}},
                 "reporting to the master at %s, which proved the shared key", masterAddress_.c_str());
      } else if (event.message.kind == orv::wire::MessageKind::Response && event.message.returnCode != 0) {
        RelayLog(LogKind::Error, "master_refused", "the master refused this game server: %s",
                 event.message.debugMessage.c_str());
      }
      return;
  }
}

void MasterLink::SendHello(int64_t nowMs, int64_t nowSeconds) {
  challenge_ = RandomHex(to_master::kChallengeBytes);
  // Without a challenge no proof could be checked, so the open connection is dropped before a
  // hello is sent. Pump set nextAttempt_ when it connected, which still spaces out the next try.
  if (challenge_.empty()) {
    RelayLog(LogKind::Error, "master_challenge_failed", "cannot draw a random challenge for the master; connecting again");
    connection_ = NewConnection();
    state_ = State::Idle;
    return;
  }
  // The state and deadline are set before the hello goes out, so whatever arrives next is judged
  // as the answer to this challenge.
  state_ = State::AwaitingProof;
  proofDueAt_ = nowMs + kProofWithinMs;
  Send(to_master::HelloMessage(serverId_, challenge_), nowSeconds);
}

void MasterLink::Unproven(const char* why, int64_t nowMs) {
  connection_ = NewConnection();
  state_ = State::Idle;
  nextAttempt_ = nowMs + kRetryAfterMs;
  // A failure logged at 10000 ms silences the next ones until 70000 ms. They are counted
  // meanwhile, and the next line that is written names the count.
  if (nowMs < nextUnprovenLog_) {
    ++unprovenUnlogged_;
    return;
  }
  const std::string since =
      unprovenUnlogged_ == 0 ? "" : " (" + std::to_string(unprovenUnlogged_) + " more tries failed since the last line)";
  RelayLog(LogKind::Error, "master_unproven", {{"master", masterAddress_}},
           "the master at %s has not proven the shared key: %s; this game server tells it nothing and connects "
           "again every second%s",
           masterAddress_.c_str(), why, since.c_str());
  nextUnprovenLog_ = nowMs + kUnprovenLogEveryMs;
  unprovenUnlogged_ = 0;
}

}  // namespace orv::relay_server
