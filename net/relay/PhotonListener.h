// Callbacks of the relay client peer (LitePeer). Every callback runs inside
// LitePeer::service on the thread that calls it.
#pragma once

#include <cstdint>

#include "net/relay/Dictionary.h"
#include "net/relay/JString.h"
#include "net/relay/Object.h"

// Status codes passed to onStatusChanged.
namespace StatusCode {
inline constexpr int Connect = 1024;
inline constexpr int Disconnect = 1025;
inline constexpr int ExceptionOnConnect = 1023;       // address unknown or nobody answered
inline constexpr int TimeoutDisconnect = 1040;        // the server stopped answering
inline constexpr int DisconnectByServer = 1041;       // server shut down or closed an idle connection
inline constexpr int DisconnectByServerFull = 1042;   // the server holds as many connections as it may
inline constexpr int DisconnectByServerLogic = 1043;  // the server refused what this client sent
inline constexpr int DisconnectProtocolError = 1044;  // the server sent something malformed
}  // namespace StatusCode

// Debug levels passed to debugReturn.
namespace DebugLevel {
inline constexpr int Error = 1;
inline constexpr int Warning = 2;
inline constexpr int Info = 3;
}  // namespace DebugLevel

class OperationRequest {
 public:
  OperationRequest(uint8_t operationCode, const Dictionary& parameters)
      : code_(operationCode), parameters_(parameters) {}
  uint8_t getOperationCode() const { return code_; }
  const Dictionary& getParameters() const { return parameters_; }

 private:
  uint8_t code_;
  Dictionary parameters_;
};

class OperationResponse {
 public:
  OperationResponse(uint8_t operationCode, int16_t returnCode, const JString& debugMessage, const Dictionary& parameters)
      : code_(operationCode), returnCode_(returnCode), debugMessage_(debugMessage), parameters_(parameters) {}
  uint8_t getOperationCode() const { return code_; }
  int16_t getReturnCode() const { return returnCode_; }
  const JString& getDebugMessage() const { return debugMessage_; }
  // The parameter under key; an empty Object when absent.
  Object getParameterForCode(uint8_t key) const {
    const Object* value = parameters_.getValue(key);
    return value ? *value : Object();
  }

 private:
  uint8_t code_;
  int16_t returnCode_;
  JString debugMessage_;
  Dictionary parameters_;
};

class EventData {
 public:
  EventData(uint8_t code, const Dictionary& parameters) : code_(code), parameters_(parameters) {}
  uint8_t getCode() const { return code_; }
  Object getParameterForCode(uint8_t key) const {
    const Object* value = parameters_.getValue(key);
    return value ? *value : Object();
  }

 private:
  uint8_t code_;
  Dictionary parameters_;
};

class BaseListener {
 public:
  virtual ~BaseListener() = default;
  virtual void debugReturn(int debugLevel, const JString& text) = 0;
};

class PhotonListener : public BaseListener {
 public:
  virtual void onOperationResponse(const OperationResponse& response) = 0;
  virtual void onStatusChanged(int statusCode) = 0;
  virtual void onEvent(const EventData& event) = 0;
};
