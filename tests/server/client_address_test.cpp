// The client address a submission is limited by: the connection's own, unless it comes
// from a proxy the operator named; then the address that proxy gives in X-Forwarded-For,
// read from the end, so that nothing a client writes into the header makes it another
// client. As a table, and against a real server whose limit allows one submission.
#include "host/server/client_address.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server/server_harness.h"
#include "support/test_support.h"

namespace {

HttpRequest WithForwardedFor(const std::vector<std::string>& fields) {
  HttpRequest request;
  for (const std::string& field : fields) request.insert("X-Forwarded-For", field);
  return request;
}

TEST(TrustedProxies, AddressesAndNetworksOfBothFamiliesAndNothingElse) {
  TrustedProxies proxies;
  ASSERT_TRUE(proxies.Parse("127.0.0.1, 10.1.0.0/16,fd00::/8, ::1"));
  struct Case {
    const char* address;
    bool trusted;
  };
  for (const Case& c : std::vector<Case>{{"127.0.0.1", true},
                                         {"::ffff:127.0.0.1", true},  // a dual-stack socket's
                                         {"127.0.0.2", false},
                                         {"10.1.255.7", true},
                                         {"10.2.0.1", false},
                                         {"fd12:3456::1", true},
                                         {"fe80::1", false},
                                         {"::1", true},
                                         {"::2", false},
                                         {"", false},
                                         {"localhost", false},
                                         {"10.1.0.1:80", false}}) {
    EXPECT_EQ(proxies.Contains(c.address), c.trusted) << c.address;
  }
  TrustedProxies all;
  ASSERT_TRUE(all.Parse("0.0.0.0/0"));
  EXPECT_TRUE(all.Contains("203.0.113.9"));
  EXPECT_FALSE(all.Contains("2001:db8::1")) << "an IPv4 network holds no IPv6 address";
  ASSERT_TRUE(all.Parse("10.0.0.0/7"));  // bits that end inside a byte
  EXPECT_TRUE(all.Contains("11.255.0.1"));
  EXPECT_FALSE(all.Contains("12.0.0.1"));

  for (const char* bad : {"", ",", "127.0.0.1,", "localhost", "10.0.0.0/33", "::/129", "10.0.0.0/",
                          "10.0.0.0/+8", "10.0.0.0/8x", "1.2.3", "fe80::1%eth0", "*"}) {
    TrustedProxies kept;
    ASSERT_TRUE(kept.Parse("192.0.2.1"));
    EXPECT_FALSE(kept.Parse(bad)) << bad;
    EXPECT_TRUE(kept.Contains("192.0.2.1")) << "a refused list leaves the old one: " << bad;
  }
}

TEST(ClientAddress, TheHeaderCountsOnlyFromATrustedProxyAndIsReadFromItsEnd) {
  TrustedProxies proxies;
  ASSERT_TRUE(proxies.Parse("127.0.0.1,10.0.0.0/8"));
  struct Case {
    const char* peer;
    std::vector<std::string> header;
    const char* client;
  };
  for (const Case& c : std::vector<Case>{
           // A client that is no proxy is itself, whatever it writes.
           {"198.51.100.7", {"192.0.2.1"}, "198.51.100.7"},
           {"198.51.100.7", {}, "198.51.100.7"},
           // The proxy's word for the client.
           {"127.0.0.1", {"192.0.2.1"}, "192.0.2.1"},
           {"::ffff:127.0.0.1", {"2001:db8::5"}, "2001:db8::5"},
           // A client's own header comes first; the proxy appended the address it saw.
           {"127.0.0.1", {"192.0.2.99, 192.0.2.1"}, "192.0.2.1"},
           {"127.0.0.1", {"192.0.2.99", "192.0.2.1"}, "192.0.2.1"},
           // Proxies behind proxies are passed over, back to the first address that is none.
           {"127.0.0.1", {"192.0.2.99, 192.0.2.1, 10.0.0.3"}, "192.0.2.1"},
           {"127.0.0.1", {"10.0.0.4,10.0.0.3"}, "10.0.0.4"},
           // Nothing, or something that is no address, where an address belongs: the proxy
           // that passed it on is the client.
           {"127.0.0.1", {}, "127.0.0.1"},
           {"127.0.0.1", {""}, "127.0.0.1"},
           {"127.0.0.1", {"unknown"}, "127.0.0.1"},
           {"127.0.0.1", {"192.0.2.1, garbage, 10.0.0.3"}, "10.0.0.3"},
           {"127.0.0.1", {"192.0.2.1:4711"}, "127.0.0.1"},
       }) {
    EXPECT_EQ(ClientAddress(c.peer, WithForwardedFor(c.header), proxies), c.client)
        << c.peer << " with " << testing::PrintToString(c.header);
  }
  EXPECT_EQ(ClientAddress("127.0.0.1", WithForwardedFor({"192.0.2.1"}), TrustedProxies()),
            "127.0.0.1")
      << "with no proxy named the header is never read";
}

}  // namespace

namespace server_testing {
namespace {

// A submission that is no demo (400: it counts against the limit all the same) with the
// header, as this test's client (127.0.0.1) sends it.
int Forged(std::uint16_t port, const std::string& forwardedFor) {
  Request request;
  request.method = "POST";
  request.target = "/api/v1/submissions";
  request.headers["Content-Type"] = "application/json";
  if (!forwardedFor.empty()) request.headers["X-Forwarded-For"] = forwardedFor;
  request.body = nlohmann::json{{"name", "ANNA"}, {"demo", "not even a demo"}}.dump();
  return Send(port, request).status;
}

TEST(ClientAddressServer, AForgedHeaderGetsADirectClientNoOtherAddress) {
  const std::vector<std::string> oneEach = {"--submissions-per-minute", "1", "--burst", "1"};
  for (const std::vector<std::string>& proxy :
       std::vector<std::vector<std::string>>{{}, {"--trusted-proxy", "10.0.0.0/8,::1"}}) {
    const std::string scratch = testing_support::MakeTempDir();
    std::vector<std::string> options = oneEach;
    options.insert(options.end(), proxy.begin(), proxy.end());
    ServerProcess server(BackEnds().front(), scratch, options);
    EXPECT_EQ(Forged(server.Port(), "192.0.2.1"), 400);
    EXPECT_EQ(Forged(server.Port(), "192.0.2.2"), 429) << "the same client, a new header";
    EXPECT_EQ(Forged(server.Port(), ""), 429);
  }
}

TEST(ClientAddressServer, BehindATrustedProxyEachClientHasItsOwnLimit) {
  const std::string scratch = testing_support::MakeTempDir();
  ServerProcess server(
      BackEnds().front(), scratch,
      {"--submissions-per-minute", "1", "--burst", "1", "--trusted-proxy", "127.0.0.1"});
  EXPECT_EQ(Forged(server.Port(), "192.0.2.1"), 400);
  EXPECT_EQ(Forged(server.Port(), "192.0.2.2"), 400) << "another client of the proxy";
  EXPECT_EQ(Forged(server.Port(), "192.0.2.1"), 429);
  // What the client wrote before the proxy's own entry changes nothing.
  EXPECT_EQ(Forged(server.Port(), "192.0.2.3, 192.0.2.1"), 429);
  // The proxy's own requests (no header) are the proxy's.
  EXPECT_EQ(Forged(server.Port(), ""), 400);
  EXPECT_EQ(Forged(server.Port(), ""), 429);
}

}  // namespace
}  // namespace server_testing
