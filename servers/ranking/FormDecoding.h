#pragma once

#include <string>
#include <string_view>
#include <vector>

// One field of an application/x-www-form-urlencoded body, already decoded.
struct FormField {
  std::string name;
  std::string value;
};

// Splits and decodes a form body ("a=1&b=x+y%26z") strictly: '+' becomes a
// space and every '%' must be followed by two hexadecimal digits. Empty
// segments between '&' are skipped; a segment without '=' has an empty value.
// Returns false and sets `error` to a short reason when the encoding is
// broken; `fields` is then left in an unspecified state. Never blocks.
bool DecodeForm(std::string_view body, std::vector<FormField>& fields, std::string& error);
