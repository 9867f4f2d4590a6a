// The origin that child widgets are placed relative to.
#pragma once

class IContainer {
 public:
  virtual ~IContainer() = default;
  virtual int GetX() const = 0;
  virtual int GetY() const = 0;
};
