// The relay's own work per event, apart from ENet and the network: checking a raise-event
// request and producing the event its room mate gets. Measured in CPU time, so the figures
// hold on a busy machine. The baseline is copying the request's bytes (the least any relay
// could do); the old way decodes the request into values and encodes the event afresh; the
// relay now scans the request in place and writes the event from its bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "net/wire/RelayProtocol.h"
#include "net/wire/WireCodec.h"
#include "servers/relay/rooms/EventAdmission.h"
#include "servers/relay/rooms/EventForwarding.h"

using namespace orv::relay_server;

using orv::wire::Message;
using orv::wire::MessageKind;
using orv::wire::Value;
namespace key = orv::wire::relay::key;

namespace {

// The match event as the game raises it: event code 2 and its five-entry block.
std::vector<uint8_t> MatchEventRequest() {
  Message request;
  request.code = orv::wire::relay::op::RaiseEvent;
  request.parameters = {{key::EventCode, Value::Byte(2)},
                        {key::Data, Value::Dictionary({{1, Value::Int32(240)},
                                                       {2, Value::Int32(0)},
                                                       {3, Value::Int16(-1)},
                                                       {4, Value::Int32(123456)},
                                                       {5, Value::Int16(-1)}})}};
  std::vector<uint8_t> bytes;
  orv::wire::Encode(request, bytes);
  return bytes;
}

void BM_CopyBaseline(benchmark::State& state) {
  const std::vector<uint8_t> request = MatchEventRequest();
  std::vector<uint8_t> out(request.size() + 8);
  for (auto _ : state) {
    std::memcpy(out.data(), request.data(), request.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void BM_DecodeAndEncode(benchmark::State& state) {
  const std::vector<uint8_t> request = MatchEventRequest();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    Message decoded;
    if (orv::wire::Decode(request.data(), request.size(), decoded) != orv::wire::DecodeError::None) {
      state.SkipWithError("request does not decode");
      break;
    }
    Message event;
    event.kind = MessageKind::Event;
    event.code = static_cast<uint8_t>(decoded.parameters.at(key::EventCode).Number());
    event.parameters[key::Data] = std::move(decoded.parameters.at(key::Data));
    event.parameters[key::ActorNumber] = Value::Int32(1);
    out.clear();
    orv::wire::Encode(event, out);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_ScanAndWrite(benchmark::State& state) {
  const std::vector<uint8_t> request = MatchEventRequest();
  static orv::wire::MessageView view;
  std::vector<uint8_t> out(orv::wire::relay::kMaxMessageBytes);
  for (auto _ : state) {
    if (orv::wire::Scan(request.data(), request.size(), view) != orv::wire::DecodeError::None ||
        EventCodeRefusal(view, request.data()) != nullptr ||
        ForwardedSizeRefusal(ForwardedEventSize(view), orv::wire::relay::kMaxMessageBytes) != nullptr) {
      state.SkipWithError("request refused");
      break;
    }
    WriteForwardedEvent(view, request.data(), 1, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}

}  // namespace

BENCHMARK(BM_CopyBaseline);
BENCHMARK(BM_DecodeAndEncode);
BENCHMARK(BM_ScanAndWrite);
BENCHMARK_MAIN();
