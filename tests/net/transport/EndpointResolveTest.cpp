// Server addresses as the game resolves them: numeric ones without the system's resolver,
// every spelling to the very address ENet's own lookup gives.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <string>

#include "net/transport/EnetHost.h"
#include "net/transport/Endpoint.h"

namespace orv::transport {
namespace {

TEST(EndpointResolve, GivesWhatEnetsLookupGives) {
  // Leading zeros and short forms are read by the resolver (octal, filled-in octets), not
  // by the numeric parse: they must still come out as before.
  for (const std::string host : {"127.0.0.1", "10.1.2.3", "255.255.255.255", "localhost", "010.0.0.1", "127.1"}) {
    SCOPED_TRACE(host);
    ENetAddress resolved{};
    ASSERT_TRUE(ResolveEndpoint({host, 5055}, resolved));
    ENetAddress expected{};
    ASSERT_EQ(enet_address_set_host(&expected, host.c_str()), 0);
    EXPECT_EQ(resolved.host, expected.host);
    EXPECT_EQ(resolved.port, 5055);
  }
}

TEST(EndpointResolve, RefusesWhatNothingResolves) {
  for (const std::string host : {"no-such-host.invalid", "300.1.1.1", "1.2.3.4.5"}) {
    SCOPED_TRACE(host);
    ENetAddress resolved{};
    EXPECT_FALSE(ResolveEndpoint({host, 5055}, resolved));
  }
}

}  // namespace
}  // namespace orv::transport
