// An X server (Xvfb) for tests and benchmarks that need a real window, on a display number
// it picks itself (-displayfd), stopped when the object goes.
#pragma once

#include <string>

#include "testkit/ChildProcess.h"

class PrivateXServer {
 public:
  PrivateXServer();
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // ":N", or empty if Xvfb could not be started.
  std::string Display;

 private:
  ChildProcess Server;
};
