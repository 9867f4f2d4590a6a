// Anything with a frame life cycle.
#pragma once

class Task {
 public:
  virtual ~Task() = default;
  virtual void Initialize() {}
  virtual void Finalize() {}
  virtual void Update() = 0;
  virtual void Draw() = 0;
};
