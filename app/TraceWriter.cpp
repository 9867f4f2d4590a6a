#include "app/TraceWriter.h"

#include <nlohmann/json.hpp>

#include "net/LinkState.h"
#include "platform/EventLog.h"
#include "scene/ResultPeachNum.h"
#include "scene/SceneMgr.h"

TraceWriter::TraceWriter(const std::string& path) : File(path, std::ios::binary | std::ios::trunc) {}

void TraceWriter::WriteFrame(long frame, const SceneMgr& scenes) {
  nlohmann::json fields = nlohmann::json::object();
  scenes.Current().TraceFields(fields);
  nlohmann::json record = {
      {"frame", frame},
      {"scene", scenes.Current().ClassName()},
      {"fields", std::move(fields)},
      {"ResultPeachNum", {ResultPeachNum[0], ResultPeachNum[1]}},
      {"LinkState", LinkState},
      {"LinkHandle", LinkHandle},
      {"events", TakeRecordedEvents()},
  };
  File << record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  File.flush();
}
