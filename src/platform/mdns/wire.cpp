// DNS messages as mDNS uses them: a bounded parser and the writers of one query and one service's records.
#include <arpa/inet.h>
#include <strings.h>

#include "platform/mdns/mdns.hpp"

namespace mdns::wire {

namespace {

// parse() holds the question count and the sum of the other three counts to this, so a bare header
// claiming 65535 records is refused before any is read.
constexpr size_t kMaxRecords = 64;
// Backward pointers can still loop: label "a" at 12, followed at 14 by a pointer to 12, comes
// round again until the 17th jump fails.
constexpr int kMaxJumps = 16;

struct Reader {
  std::string_view p;
  size_t at = 0;
  bool ok = true;

  uint8_t u8() {
    // A failed read leaves `at` in place and nothing sets ok back to true, so callers can read
    // several fields and test ok once; until then a returned 0 may not be data.
    if (at + 1 > p.size()) return ok = false, 0;
    return static_cast<uint8_t>(p[at++]);
  }
  uint16_t u16() {
    // Declarators are initialised left to right, so the high byte is read first: 0x14 0xE9 gives
    // 5353.
    uint16_t hi = u8(), lo = u8();
    return static_cast<uint16_t>(hi << 8 | lo);
  }
  uint32_t u32() {
    uint32_t hi = u16(), lo = u16();
    return hi << 16 | lo;
  }
  // A name at `from`, following compression pointers backwards only.
  std::string name_at(size_t from, size_t& end) {
    std::string out;
    size_t pos = from;
    int jumps = 0;
    // Zero means not set yet, as a real end is at least 1. The first pointer or the closing zero
    // byte fixes it, because the record continues there and not where a jump led.
    end = 0;
    for (;;) {
      if (pos >= p.size()) return ok = false, "";
      uint8_t len = static_cast<uint8_t>(p[pos]);
      if ((len & 0xC0) == 0xC0) {
        if (pos + 1 >= p.size() || ++jumps > kMaxJumps) return ok = false, "";
        // The low 14 bits are an offset from the start of the packet: C0 0C gives 12, the first
        // byte after the header.
        size_t to = static_cast<size_t>(len & 0x3F) << 8 | static_cast<uint8_t>(p[pos + 1]);
        if (!end) end = pos + 2;
        if (to >= pos) return ok = false, "";
        pos = to;
        continue;
      }
      // Top bits 01 and 10 are neither a length nor a pointer; refusing them keeps len at 63 or
      // less.
      if (len & 0xC0) return ok = false, "";
      if (len == 0) {
        if (!end) end = pos + 1;
        return out.empty() ? "." : out;
      }
      if (pos + 1 + len > p.size() || out.size() + len + 1 > 255) return ok = false, "";
      // Labels are joined without escaping, so an instance "a.b" reads back as the same text
      // Service::full_name() builds.
      out.append(p.substr(pos + 1, len));
      out += '.';
      pos += 1 + len;
    }
  }
  std::string name() {
    size_t end = 0;
    std::string n = name_at(at, end);
    if (ok) at = end;
    return n;
  }
};

void put16(std::string& o, uint16_t v) {
  o += static_cast<char>(v >> 8);
  o += static_cast<char>(v & 0xFF);
}
void put32(std::string& o, uint32_t v) {
  put16(o, static_cast<uint16_t>(v >> 16));
  put16(o, static_cast<uint16_t>(v & 0xFFFF));
}
void put_name(std::string& o, std::string_view name) {
  size_t b = 0;
  while (b < name.size()) {
    size_t e = name.find('.', b);
    if (e == std::string_view::npos) e = name.size();
    // Empty labels are skipped, so a trailing dot changes nothing: "_kelvra._tcp.local." becomes 7
    // _kelvra 4 _tcp 5 local 0, 20 bytes.
    if (e > b) {
      o += static_cast<char>(e - b);
      o.append(name.substr(b, e - b));
    }
    b = e + 1;
  }
  o += '\0';
}
// The instance is one label even where it holds a dot.
void put_full_name(std::string& o, const Service& s) {
  o += static_cast<char>(s.instance.size());
  o += s.instance;
  put_name(o, s.type);
}
void head(std::string& o, uint16_t type, uint16_t cls, uint32_t ttl) {
  put16(o, type);
  put16(o, cls);
  put32(o, ttl);
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
  // Names from name_at() end in a dot; dropping one from either side lets "local" match "local.".
  auto strip = [](std::string_view s) { return !s.empty() && s.back() == '.' ? s.substr(0, s.size() - 1) : s; };
  a = strip(a);
  b = strip(b);
  // ASCII letters only: DNS names fold no other byte.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<Message> parse(std::string_view packet) {
  Reader r{packet};
  r.u16();  // id
  uint16_t flags = r.u16();
  uint16_t qd = r.u16(), an = r.u16(), ns = r.u16(), ar = r.u16();
  if (!r.ok || qd > kMaxRecords || size_t(an) + ns + ar > kMaxRecords) return std::nullopt;
  Message m;
  m.response = flags & 0x8000;
  for (uint16_t i = 0; i < qd; ++i) {
    Question q;
    q.name = r.name();
    q.type = r.u16();
    r.u16();  // class
    if (!r.ok) return std::nullopt;
    m.questions.push_back(std::move(q));
  }
  for (int i = 0; i < an + ns + ar; ++i) {
    Record rec;
    rec.name = r.name();
    rec.type = r.u16();
    r.u16();  // class, with the cache-flush bit
    rec.ttl = r.u32();
    uint16_t len = r.u16();
    // Checked before the data is touched, since the A and TXT branches index the packet directly
    // instead of going through the Reader.
    if (!r.ok || r.at + len > packet.size()) return std::nullopt;
    size_t start = r.at, stop = r.at + len;
    if (rec.type == kPtr) {
      rec.target = r.name();
    } else if (rec.type == kSrv) {
      r.u16();
      r.u16();
      rec.port = r.u16();
      rec.target = r.name();
    } else if (rec.type == kA) {
      if (len != 4) return std::nullopt;
      char text[INET_ADDRSTRLEN] = {0};
      inet_ntop(AF_INET, packet.data() + start, text, sizeof text);
      rec.target = text;
    } else if (rec.type == kTxt) {
      size_t at = start;
      while (at < stop) {
        size_t n = static_cast<uint8_t>(packet[at]);
        if (at + 1 + n > stop) return std::nullopt;
        // Empty strings are dropped, so the lone zero byte announce() writes for a service without
        // txt reads back as no entries.
        if (n) rec.texts.emplace_back(packet.substr(at + 1, n));
        at += 1 + n;
      }
    }
    if (!r.ok) return std::nullopt;
    // Types without a branch above are skipped by this jump, and the next record starts where the
    // length field says, however much was read.
    r.at = stop;
    m.records.push_back(std::move(rec));
  }
  return m;
}

std::string query(const std::string& type) {
  std::string o;
  put16(o, 0);
  put16(o, 0);
  put16(o, 1);
  put16(o, 0);
  put16(o, 0);
  put16(o, 0);
  put_name(o, type);
  put16(o, kPtr);
  put16(o, 1);
  return o;
}

std::string announce(const Service& s, const std::string& ipv4, bool goodbye) {
  in_addr a{};
  // An empty or unreadable address only leaves out the A record; the answer count below must then
  // say 3 instead of 4.
  bool with_a = !ipv4.empty() && inet_pton(AF_INET, ipv4.c_str(), &a) == 1;
  std::string o;
  put16(o, 0);
  put16(o, 0x8400);
  put16(o, 0);
  put16(o, with_a ? 4 : 3);
  put16(o, 0);
  put16(o, 0);
  uint32_t host_ttl = goodbye ? 0 : s.host_ttl, other_ttl = goodbye ? 0 : s.other_ttl;
  std::string rdata;

  put_name(o, s.type);
  // Plain class 1, without the cache-flush bit: several responders may hold a PTR for the same
  // type, and the bit would make listeners drop the others' records.
  head(o, kPtr, 1, other_ttl);
  // Built apart from the message because its length has to be written before it.
  put_full_name(rdata, s);
  put16(o, static_cast<uint16_t>(rdata.size()));
  o += rdata;

  put_full_name(o, s);
  // Class 1 with the top bit set asks listeners to replace what they cached under this name, which
  // belongs to this service alone.
  head(o, kSrv, 0x8001, host_ttl);
  rdata.clear();
  put16(rdata, s.priority);
  put16(rdata, s.weight);
  put16(rdata, s.port);
  put_name(rdata, s.host);
  put16(o, static_cast<uint16_t>(rdata.size()));
  o += rdata;

  put_full_name(o, s);
  head(o, kTxt, 0x8001, other_ttl);
  rdata.clear();
  for (const auto& [k, v] : s.txt) {
    std::string e = k + "=" + v;
    rdata += static_cast<char>(e.size());
    rdata += e;
  }
  // TXT data may not be empty, so no entries are written as one string of length zero.
  if (rdata.empty()) rdata += '\0';
  put16(o, static_cast<uint16_t>(rdata.size()));
  o += rdata;

  if (with_a) {
    put_name(o, s.host);
    head(o, kA, 0x8001, host_ttl);
    put16(o, 4);
    // inet_pton() already left the address in network order, so its bytes are copied without
    // swapping.
    o.append(reinterpret_cast<const char*>(&a), 4);
  }
  return o;
}

}  // namespace mdns::wire
