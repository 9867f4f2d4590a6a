/*
 * Turns a urlencoded form body into name and value pairs. DecodeForm cuts the raw body at '&' and
 * then at the first '=', and only afterwards passes each half to DecodeComponent, so an escaped
 * %26 or %3D stays data and cannot split a field.
 */
#include "servers/ranking/FormDecoding.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool DecodeComponent(std::string_view encoded, std::string& out) {
  out.clear();
  out.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // Both digits must lie inside the component: in "a%4" i is 1, and 1 + 2 reaches size 3, so
      // it is refused.
      if (i + 2 >= encoded.size()) return false;
      int high = HexValue(encoded[i + 1]);
      int low = HexValue(encoded[i + 2]);
      if (high < 0 || low < 0) return false;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return true;
}

}  // namespace

bool DecodeForm(std::string_view body, std::vector<FormField>& fields, std::string& error) {
  fields.clear();
  size_t start = 0;
  // The last segment sets start to size + 1, which ends the loop; an empty body yields no fields.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view segment = body.substr(start, end - start);
    start = end + 1;
    if (segment.empty()) continue;

    size_t equals = segment.find('=');
    std::string_view rawName = segment.substr(0, equals);
    std::string_view rawValue =
        equals == std::string_view::npos ? std::string_view() : segment.substr(equals + 1);
    FormField field;
    if (!DecodeComponent(rawName, field.name) || !DecodeComponent(rawValue, field.value)) {
      error = "broken percent-encoding in the form body";
      return false;
    }
    fields.push_back(std::move(field));
  }
  return true;
}
