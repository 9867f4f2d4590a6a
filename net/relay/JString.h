// Wide-character string of the relay client: made from UTF-8 text, extended by decimal
// integers, read as a wide string or as UTF-8. Invalid UTF-8 input becomes U+FFFD.
#pragma once

#include <cstdint>
#include <string>

class JString {
 public:
  JString() = default;
  JString(const char* utf8);  // NOLINT: implicit, as string literals are passed everywhere
  JString(const std::string& utf8);  // NOLINT
  JString(const wchar_t* wide);      // NOLINT

  JString& operator+=(const JString& other);
  JString& operator+=(int64_t number);
  JString operator+(const JString& other) const;
  JString operator+(int64_t number) const;
  bool operator==(const JString& other) const = default;

  const wchar_t* cstr() const { return text_.c_str(); }
  std::string UTF8Representation() const;
  size_t length() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

 private:
  std::wstring text_;
};
