// A game server tells its master nothing before the master has proven that it holds the
// shared key: a listener at the master's address that cannot prove it gets no report and
// no room notice, and none of its text reaches the game server's log. The real master
// proves the key only to a hello signed with it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/transport/EnetHost.h"
#include "net/wire/RelayProtocol.h"
#include "servers/relay/master/MasterProof.h"
#include "servers/relay/master/ServerMessages.h"
#include "tests/servers/relay/ProtocolClient.h"
#include "tests/servers/relay/RelayProcess.h"

using orv::transport::EnetHost;
using orv::wire::Message;
using orv::wire::MessageKind;
using orv::wire::Value;
namespace to_master = orv::relay_server::to_master;

namespace {

const std::string kKey = "the key this test's game servers and master share";
// What a fake master says; none of it may reach the game server's log.
const std::string kFakeText = "fake master text 5c1f";

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string TextOf(const Message& message, uint8_t key) {
  const auto it = message.parameters.find(key);
  return it != message.parameters.end() && it->second.Type() == orv::wire::ValueType::String ? it->second.Text() : "";
}

Message Answer(uint8_t operation, int16_t returnCode, orv::wire::Table parameters = {}) {
  Message message;
  message.kind = MessageKind::Response;
  message.code = operation;
  message.returnCode = returnCode;
  message.debugMessage = kFakeText;
  message.parameters = std::move(parameters);
  return message;
}

// A listener where the game server looks for its master. reply gets each message the game
// server sends and says what to send back.
class FakeMaster {
 public:
  using Reply = std::function<std::vector<Message>(const Message& received)>;

  explicit FakeMaster(Reply reply)
      : host_(EnetHost::Listen("127.0.0.1", 0, 8, orv::wire::relay::kMaxMessageBytes)), reply_(std::move(reply)) {}

  bool Listening() const { return host_ != nullptr; }
  std::string Endpoint() const { return LoopbackEndpoint(host_->Port()); }
  int Connections() const { return connections_; }
  const std::vector<Message>& Received() const { return received_; }

  // Serves the game server until done() holds or patience runs out, then half a second more
  // so that what the game server made of the last answers is in its log.
  void ServeUntil(const std::function<bool()>& done, std::chrono::seconds patience) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    bool finishing = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!finishing && done()) {
        finishing = true;
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      }
      ENetEvent event;
      if (enet_host_service(host_->get(), &event, 10) <= 0) continue;
      if (event.type == ENET_EVENT_TYPE_CONNECT) ++connections_;
      if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
      Message message;
      const bool decoded = orv::wire::Decode(event.packet->data, event.packet->dataLength, message,
                                             {orv::wire::relay::kMaxMessageBytes, 8}) == orv::wire::DecodeError::None;
      enet_packet_destroy(event.packet);
      if (!decoded) continue;
      received_.push_back(message);
      for (const Message& answer : reply_(message)) orv::transport::SendMessage(event.peer, answer);
      enet_host_flush(host_->get());
    }
  }

 private:
  std::unique_ptr<EnetHost> host_;
  Reply reply_;
  int connections_ = 0;
  std::vector<Message> received_;
};

// The proof under key for the challenge and server id of a hello (empty for anything else).
orv::wire::Table ProofFor(const std::string& key, const Message& hello) {
  return to_master::ProofParameters(key, TextOf(hello, to_master::key::Challenge),
                                    TextOf(hello, to_master::key::ServerId));
}

// Waits until text is in process's log beyond its first offset bytes.
bool WaitForLogAfter(const RelayProcess& process, size_t offset, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (process.Log().find(text, offset) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool HasCode(const std::vector<Message>& messages, uint8_t code) {
  for (const Message& message : messages) {
    if (message.code == code) return true;
  }
  return false;
}

}  // namespace

TEST(MasterProof, AGameServerTellsAMasterThatCannotProveTheKeyNothing) {
  KeyFile key(kKey);
  struct Case {
    const char* name;
    FakeMaster::Reply reply;
    const char* logged;  // why the game server gives up
  };
  const std::vector<Case> cases = {
      {"never answers", [](const Message&) { return std::vector<Message>{}; }, "no proof within 5 seconds"},
      {"proves another key",
       [](const Message& hello) {
         return std::vector<Message>{Answer(to_master::HelloOperation, 0, ProofFor("a key this fake made up", hello))};
       },
       "its proof is wrong"},
      {"shows a proof for another challenge",
       [](const Message& hello) {
         Message earlier = hello;
         earlier.parameters[to_master::key::Challenge] = Value::String(std::string(2 * to_master::kChallengeBytes, '0'));
         return std::vector<Message>{Answer(to_master::HelloOperation, 0, ProofFor(kKey, earlier))};
       },
       "its proof is wrong"},
      {"sends text",
       [](const Message&) {
         Message event;
         event.kind = MessageKind::Event;
         event.code = 1;
         event.parameters[1] = Value::String(kFakeText);
         return std::vector<Message>{
             Answer(to_master::ReportOperation, orv::wire::relay::rc::ServerFull),
             Answer(to_master::HelloOperation, orv::wire::relay::rc::InvalidParameters), event};
       },
       "it sent something other than its proof"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMaster fake(c.reply);
    ASSERT_TRUE(fake.Listening());
    RelayProcess game({"--role", "game", "--master", fake.Endpoint(), "--key-file", key.path()});
    ASSERT_TRUE(game.Started()) << game.Log();
    // Three connections: the game server gave up twice and came back.
    fake.ServeUntil([&] { return fake.Connections() >= 3 || HasCode(fake.Received(), to_master::ReportOperation); },
                    std::chrono::seconds(20));
    EXPECT_GE(fake.Connections(), 3) << game.Log();
    ASSERT_FALSE(fake.Received().empty());
    for (const Message& message : fake.Received()) {
      EXPECT_EQ(message.code, to_master::HelloOperation) << "only hellos before the proof";
      to_master::SignedFields fields;
      EXPECT_EQ(to_master::ServerMessageRefusal(message, kKey, NowSeconds(), fields), nullptr);
    }
    const std::string log = game.Log();
    EXPECT_EQ(log.find(kFakeText), std::string::npos) << log;
    EXPECT_EQ(Occurrences(log, "has not proven the shared key"), 1u) << "once, not at every try: " << log;
    EXPECT_NE(log.find(std::string("has not proven the shared key: ") + c.logged), std::string::npos) << log;
  }

  // Holding the key, the same listener gets the reports, so none above was only missed.
  FakeMaster real([](const Message& hello) {
    if (hello.code != to_master::HelloOperation) return std::vector<Message>{};
    Message proof = Answer(to_master::HelloOperation, 0, ProofFor(kKey, hello));
    proof.debugMessage.clear();
    return std::vector<Message>{proof};
  });
  RelayProcess game({"--role", "game", "--master", real.Endpoint(), "--key-file", key.path()});
  ASSERT_TRUE(game.Started()) << game.Log();
  real.ServeUntil([&] { return HasCode(real.Received(), to_master::ReportOperation); }, std::chrono::seconds(10));
  ASSERT_TRUE(HasCode(real.Received(), to_master::ReportOperation)) << game.Log();
  EXPECT_EQ(real.Received().front().code, to_master::HelloOperation);
  EXPECT_EQ(real.Connections(), 1);
  EXPECT_TRUE(game.WaitForLog("which proved the shared key")) << game.Log();
}

// The master answers only a hello signed with the key, fresh and not seen before; anyone
// else is closed without a proof, so the master proves nothing to a stranger's challenge.
TEST(MasterProof, OnlyASignedHelloGetsTheMastersProof) {
  KeyFile key(kKey);
  RelayProcess master({"--role", "master", "--key-file", key.path()});
  ASSERT_TRUE(master.Started()) << master.Log();
  const std::string challenge(2 * to_master::kChallengeBytes, 'a');
  auto hello = [&](const std::string& signingKey, int32_t sequence, std::string ownChallenge) {
    Message message = to_master::HelloMessage("5eed", std::move(ownChallenge));
    to_master::SignServerMessage(message, signingKey, sequence, NowSeconds());
    return message;
  };
  const Message genuine = hello(kKey, 2, challenge);
  Message altered = genuine;
  altered.parameters[to_master::key::Challenge] = Value::String(std::string(2 * to_master::kChallengeBytes, 'b'));
  struct Case {
    const char* name;
    Message hello;
    const char* logged;  // nullptr: the master proves the key
  };
  const std::vector<Case> cases = {
      {"unsigned", to_master::HelloMessage("5eed", challenge), "refused as a game server: unsigned server message"},
      {"signed with another key", hello("a key someone guessed", 1, challenge),
       "refused as a game server: server message not signed with the shared key"},
      {"challenge changed after signing", altered,
       "refused as a game server: server message not signed with the shared key"},
      {"signed, with a short challenge", hello(kKey, 1, "abc"), "game server hello without its challenge"},
      {"genuine", genuine, nullptr},
      {"genuine, played back", genuine, "refused as a game server: server message played back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t logBefore = master.Log().size();
    ProtocolClient stranger;
    ASSERT_TRUE(stranger.Connect(master.MasterEndpoint()));
    ASSERT_TRUE(stranger.Connection().Send(c.hello, true));
    stranger.Connection().Flush();
    if (c.logged == nullptr) {
      const auto proof = stranger.WaitResponse(to_master::HelloOperation);
      ASSERT_TRUE(proof.has_value()) << master.Log();
      EXPECT_EQ(to_master::ProofRefusal(*proof, kKey, challenge, "5eed"), nullptr);
      EXPECT_NE(to_master::ProofRefusal(*proof, kKey, challenge, "0ther"), nullptr) << "bound to the server id";
      continue;
    }
    EXPECT_TRUE(stranger.WaitClosed().has_value());
    EXPECT_TRUE(stranger.CollectResponses(to_master::HelloOperation, std::chrono::milliseconds(0)).empty());
    EXPECT_TRUE(WaitForLogAfter(master, logBefore, std::string("closed: ") + c.logged)) << master.Log();
  }

  // A game server with the key and the master pair up; one without it tells it nothing.
  KeyFile otherKey("not the key of this test's master at all");
  RelayProcess impostor({"--role", "game", "--master", master.MasterEndpoint(), "--key-file", otherKey.path()});
  RelayProcess honest({"--role", "game", "--master", master.MasterEndpoint(), "--key-file", key.path()});
  ASSERT_TRUE(impostor.Started() && honest.Started()) << impostor.Log() << honest.Log();
  EXPECT_TRUE(honest.WaitForLog("which proved the shared key")) << honest.Log();
  EXPECT_TRUE(master.WaitForLog("game server " + honest.ServerId() + " at " + honest.GameEndpoint() + " takes rooms"))
      << master.Log();
  EXPECT_TRUE(impostor.WaitForLog("has not proven the shared key: it closed the connection before proving it")) << impostor.Log();
  EXPECT_EQ(master.Log().find("game server " + impostor.ServerId() + " at"), std::string::npos) << master.Log();
}
