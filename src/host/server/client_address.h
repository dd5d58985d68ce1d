// The address of the client a request comes from, for its rate limit. Behind a reverse
// proxy every connection comes from the proxy, which passes on the address it took the
// client's connection from in X-Forwarded-For. Any client can write that header itself,
// so it is believed only on a connection from an address the operator names as a proxy.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/server/http_server.h"

// The addresses of the proxies in front of the server: networks, an IPv4 one kept as its
// IPv4-mapped IPv6 network so that one comparison serves both.
class TrustedProxies {
 public:
  // ADDRESS or ADDRESS/BITS, several separated by commas (192.0.2.1, 10.0.0.0/8, ::1,
  // fd00::/8); false, leaving the list as it was, for anything else.
  bool Parse(std::string_view text);
  bool Empty() const { return networks_.empty(); }
  // True when the address (as a connection or the header gives it) is in one of them.
  bool Contains(std::string_view address) const;

 private:
  struct Network {
    std::array<std::uint8_t, 16> bytes{};
    unsigned bits = 0;
  };
  std::vector<Network> networks_;
};

// The client of a request that came on a connection from `peer`: the peer itself, unless
// it is a trusted proxy. Then each proxy on the way has appended the address it was
// connected from to X-Forwarded-For, so the header is read from its end: the first
// address that is not a trusted proxy is the client (the left-most when all of them are).
// An entry that is not an address stops the walk at the proxy that wrote it, which is
// then taken for the client: nothing a client writes can make it another client.
std::string ClientAddress(const std::string& peer, const HttpRequest& request,
                          const TrustedProxies& proxies);
