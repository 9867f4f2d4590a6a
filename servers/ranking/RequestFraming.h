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
