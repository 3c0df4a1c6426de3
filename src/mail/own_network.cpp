// The plain-text log-in rule: a password crosses only the user's own network unencrypted.
#include "mail/own_network.hpp"

#include <arpa/inet.h>

#include <cstring>

namespace mail {

// Decides whether a server lies in the user's own network, the condition for sending a password
// unencrypted. plain_login_refusal asks own_network_host, which passes address literals to
// own_network_address and judges names by their ending alone, without looking them up.
bool own_network_address(const std::string& ip) {
  in_addr a4{};
  if (inet_pton(AF_INET, ip.c_str(), &a4) == 1) {
    uint32_t a = ntohl(a4.s_addr);
    // The 20-bit shift covers 172.16 to 172.31: 172.31 is 0xac1f and gives 0xac1, while 172.32 is
    // 0xac20 and gives 0xac2.
    return (a >> 24) == 127 || (a >> 24) == 10 || (a >> 20) == 0xac1 || (a >> 16) == 0xc0a8 || (a >> 16) == 0xa9fe;
  }
  in6_addr a6{};
  if (inet_pton(AF_INET6, ip.c_str(), &a6) == 1) {
    static const unsigned char loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(a6.s6_addr, loop, 16) == 0) return true;
    if ((a6.s6_addr[0] & 0xfe) == 0xfc) return true;                           // unique local
    if (a6.s6_addr[0] == 0xfe && (a6.s6_addr[1] & 0xc0) == 0x80) return true;  // link-local
    if (IN6_IS_ADDR_V4MAPPED(&a6)) {
      char v4[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, a6.s6_addr + 12, v4, sizeof v4);
      return own_network_address(v4);
    }
  }
  return false;
}

bool own_network_host(const std::string& host) {
  std::string h = host;
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  in_addr a4{};
  in6_addr a6{};
  if (inet_pton(AF_INET, h.c_str(), &a4) == 1 || inet_pton(AF_INET6, h.c_str(), &a6) == 1)
    return own_network_address(h);
  std::string low;
  for (char c : h) low += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  while (!low.empty() && low.back() == '.') low.pop_back();
  if (low == "localhost") return true;
  for (const char* suffix : {".local", ".lan", ".home", ".internal"}) {
    size_t n = std::strlen(suffix);
    // Requiring more than the suffix means ".lan" alone doesn't count, but "nas.lan" does.
    if (low.size() > n && low.compare(low.size() - n, n, suffix) == 0) return true;
  }
  return false;
}

std::optional<std::string> plain_login_refusal(const std::string& host) {
  if (own_network_host(host)) return std::nullopt;
  return "“" + host +
         "” would get your password unencrypted. Choose SSL/TLS or STARTTLS for a server outside your own network.";
}

}  // namespace mail
