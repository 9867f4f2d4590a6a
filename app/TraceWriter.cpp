/*
 * Gathers the state of the current scene, link and mouse into one JSON object per frame and
 * appends it as a line.
 */
#include "app/TraceWriter.h"

#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/FrameSteps.h"
#include "input/Input.h"
#include "net/link/LinkState.h"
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
      {"Mouse", std::vector<int32_t>(std::begin(Mouse), std::end(Mouse))},
      {"events", TakeRecordedEvents()},
  };
  TraceLinks(record);
  // An indent of -1 keeps the object on one line, and the replace handler substitutes invalid
  // UTF-8 where dump would otherwise throw. The flush leaves finished frames readable if the run
  // stops early.
  File << record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  File.flush();
}
