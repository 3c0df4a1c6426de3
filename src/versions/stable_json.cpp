// The one JSON writer of the files form, so two writes of one workspace give the same bytes.
#include "versions/stable_json.hpp"

#include <charconv>
#include <cmath>

namespace db {

using kelvra::Json;

std::string stable_float(double v) {
  if (!std::isfinite(v)) return "null";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back to the same double; the
  // scientific form puts exactly one of them before the point.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, res.ptr);  // "-d.ddde+XX"
  std::string sign;
  if (s[0] == '-') {
    sign = "-";
    s.erase(0, 1);
  }
  const size_t e = s.find('e');
  const int exp = std::stoi(s.substr(e + 1));
  std::string digits;
  for (char ch : s.substr(0, e))
    if (ch != '.') digits += ch;
  const int len = static_cast<int>(digits.size());
  const int kk = exp + 1;  // digits before the decimal point
  // 1234.5 arrives as "1.2345e+03": digits 12345, kk 4, k -1, so the second case cuts after four
  // digits. 1500 has digits 15, kk 4, k 2 and becomes "1500.0". 0.0001 has kk -3 and gets three
  // zeros after "0.". 1e16 has kk 17 and falls through to "1e16".
  const int k = kk - len;
  std::string out;
  if (k >= 0 && kk <= 16) {
    out = digits + std::string(static_cast<size_t>(k), '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    out = digits.substr(0, static_cast<size_t>(kk)) + "." + digits.substr(static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out = "0." + std::string(static_cast<size_t>(-kk), '0') + digits;
  } else if (len == 1) {
    out = digits + "e" + std::to_string(kk - 1);
  } else {
    out = digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
  }
  return sign + out;
}

namespace {

// Only floats need their own form, but they can sit at any depth, so containers are walked here
// and other values go to the library's dump. Members keep the order in which Json iterates them.
void write(const Json& j, std::string& out) {
  switch (j.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ',';
        first = false;
        // The replace handler keeps invalid UTF-8 in a key from throwing.
        out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
        out += ':';
        write(it.value(), out);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : j) {
        if (!first) out += ',';
        first = false;
        write(e, out);
      }
      out += ']';
      return;
    }
    case Json::value_t::number_float: out += stable_float(j.get<double>()); return;
    default: out += j.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace

std::string stable_dump(const Json& j) {
  std::string out;
  write(j, out);
  return out;
}

}  // namespace db
