/*
 * Works out which address a request is counted under, by comparing addresses as 16 bytes whatever
 * their family. TrustedProxies::Parse turns the operator's list into networks, Contains tests an
 * address against them, and ClientAddress uses that test first on the connection's peer and then
 * on the forwarded entries from last to first. Bytes is the one place where text becomes an
 * address, so the list, the peer and the header are all read by the same rules.
 */
#include "host/server/client_address.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <optional>

namespace {

namespace ip = boost::asio::ip;

// The address as IPv6 bytes (an IPv4 one mapped), or nothing when it is not one.
std::optional<std::array<std::uint8_t, 16>> Bytes(std::string_view text, bool& v4) {
  // `v4` is written only when the text parses. An IPv6 address with a scope is turned down, since
  // the 16 bytes have no room for the scope.
  boost::system::error_code ec;
  const ip::address address = ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  v4 = address.is_v4();
  const ip::address_v6 v6 =
      v4 ? ip::make_address_v6(ip::v4_mapped, address.to_v4()) : address.to_v6();
  if (!v4 && v6.scope_id() != 0) return std::nullopt;
  return v6.to_bytes();
}

// Returns a view into the same characters, so the result lives only as long as the text it was cut
// from.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The entries of a comma-separated list, trimmed.
std::vector<std::string_view> Entries(std::string_view text) {
  std::vector<std::string_view> entries;
  // Empty entries are kept: an empty text gives one, and a trailing comma adds one at the end.
  // Parse fails on such an entry because it is not an address.
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    entries.push_back(Trim(text.substr(start, comma == text.npos ? text.npos : comma - start)));
    if (comma == text.npos) return entries;
    start = comma + 1;
  }
}

}  // namespace

bool TrustedProxies::Parse(std::string_view text) {
  std::vector<Network> parsed;
  for (const std::string_view entry : Entries(text)) {
    const std::size_t slash = entry.find('/');
    bool v4 = false;
    const auto bytes = Bytes(entry.substr(0, slash), v4);
    if (!bytes) return false;
    Network network{*bytes, 128};
    if (slash != entry.npos) {
      const std::string_view digits = entry.substr(slash + 1);
      unsigned bits = 0;
      const auto [end, result] =
          std::from_chars(digits.data(), digits.data() + digits.size(), bits);
      // The whole rest must be digits: `8x` stops before the end and fails, as does an empty
      // prefix after the slash.
      if (digits.empty() || result != std::errc() || end != digits.data() + digits.size() ||
          bits > (v4 ? 32u : 128u)) {
        return false;
      }
      // An IPv4 prefix is counted after the 96 bits of the mapped form, so /8 is kept as 104.
      network.bits = v4 ? 96 + bits : bits;
    }
    parsed.push_back(network);
  }
  // Replaced only once every entry has parsed, which is what leaves the old list intact on
  // failure.
  networks_ = std::move(parsed);
  return true;
}

bool TrustedProxies::Contains(std::string_view address) const {
  bool v4 = false;
  const auto bytes = Bytes(address, v4);
  if (!bytes) return false;
  for (const Network& network : networks_) {
    bool inside = true;
    // Compares a byte at a time and stops at the first difference. With 108 bits, 13 bytes are
    // compared whole and the last 4 bits under the mask 0xF0 (0xFF00 >> 4 is 0x0FF0, cut to its
    // low byte). Bits past the prefix are ignored, and a prefix of 0 bits matches every address.
    for (unsigned bit = 0; bit < network.bits && inside; bit += 8) {
      const unsigned take = network.bits - bit >= 8 ? 8 : network.bits - bit;
      const auto mask = static_cast<std::uint8_t>(0xFF00u >> take);
      inside = ((*bytes)[bit / 8] & mask) == (network.bytes[bit / 8] & mask);
    }
    if (inside) return true;
  }
  return false;
}

std::string ClientAddress(const std::string& peer, const HttpRequest& request,
                          const TrustedProxies& proxies) {
  if (proxies.Empty() || !proxies.Contains(peer)) return peer;
  // Several header fields are one list, in the order they came.
  std::vector<std::string_view> hops;
  const auto [first, last] = request.equal_range("X-Forwarded-For");
  for (auto field = first; field != last; ++field) {
    for (const std::string_view entry : Entries(field->value())) hops.push_back(entry);
  }
  std::string client = peer;
  // For a header `A, B, P` where the peer and P are trusted and B is not, P is taken first, then
  // B, which ends the walk; A is never looked at. An entry that does not parse leaves `client` at
  // the hop before it.
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    bool v4 = false;
    if (!Bytes(*hop, v4)) break;
    client = std::string(*hop);
    if (!proxies.Contains(client)) break;
  }
  return client;
}
