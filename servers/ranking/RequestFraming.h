#pragma once

#include <cstddef>
#include <string_view>

// True once `buffered` (the bytes received so far on a connection, starting
// at a request) is enough for the HTTP parser to answer without waiting for
// the client: the whole head (up to its empty line) and as much body as its
// one valid Content-Length announces. A head without a usable length, or one
// announcing more than `maxBody`, is ready at its empty line, because the
// parser refuses it or needs no body. Without an empty line the request is
// ready at `maxHead + maxBody` bytes, where the parser gives up on it.
bool IsRequestReady(std::string_view buffered, std::size_t maxHead, std::size_t maxBody);

// The body limit of one server: `standard` for every request, except those whose request
// target is `largePath` (in origin form, "/path", or absolute form, "http://HOST/path",
// without a query), which may carry up to `large`.
struct BodyLimits {
  std::size_t standard = 1024;
  std::size_t large = 1024;
  std::string_view largePath;
};

// The body limit of the request that `buffered` starts with, judged from its request
// line; the standard one while the line is incomplete.
std::size_t BodyLimitOf(std::string_view buffered, const BodyLimits& limits);
// The same for a request target already parsed.
std::size_t BodyLimitOfTarget(std::string_view target, const BodyLimits& limits);
