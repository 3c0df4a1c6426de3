// Cell and JSON value texts: shortest round-trip digits, positional or exponent by the value's size.
#include "import_export/cell_text.hpp"

#include <charconv>
#include <cmath>

namespace db {

// Turns spreadsheet cells and JSON values into plain text through two separate number paths. Cells
// go through one shared switch, whose two public wrappers differ only in their boolean words, and
// their numbers never get an exponent. JSON floats are rebuilt from scientific digits, so a whole
// 5 reads "5" from a cell but "5.0" from a JSON float.
std::string number_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // The size bound comes first so that the cast below stays within long long's range.
  if (std::fabs(d) < 1e15 && d == std::trunc(d)) {
    long long v = static_cast<long long>(d);
    return std::to_string(v);  // -0.0 gives "0"
  }
  // Fixed form can run past 300 characters at either end of double's range, so the buffer must
  // stay this large.
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

namespace {

std::string cell_text(const workbook::Cell& c, const char* yes, const char* no) {
  using K = workbook::Cell::Kind;
  switch (c.kind) {
    case K::Empty:
    case K::Error: return "";
    case K::Int: return std::to_string(c.i);
    case K::Float:
    // A date comes out as its stored number, not as a calendar date.
    case K::Date: return number_text(c.num);
    case K::Text:
    case K::IsoText: return c.text;
    case K::Bool: return c.b ? yes : no;
  }
  return "";
}

// Shortest digits; positional while the decimal exponent is from -5 to 15,
// a whole value keeping ".0"; exponent form with an explicit sign otherwise.
std::string json_double(double d) {
  if (!std::isfinite(d)) return std::isnan(d) ? "NaN" : d < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  size_t e = sci.find('e');
  int exp = std::stoi(sci.substr(e + 1));
  std::string mant = sci.substr(0, e);
  // The sign is set aside so the digit counts below hold; -0.0 keeps it and gives "-0.0".
  bool neg = mant[0] == '-';
  if (neg) mant.erase(0, 1);
  std::string digits;
  for (char ch : mant)
    if (ch != '.') digits += ch;
  std::string out;
  if (exp >= -5 && exp <= 15) {
    if (exp < 0) {
      // 1.5e-5 has digits "15" and exponent -5: four zeros, then "0.000015".
      out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    } else if (static_cast<size_t>(exp) + 1 >= digits.size()) {
      // 1200 has digits "12" and exponent 3: two zeros are padded, giving "1200.0".
      out = digits + std::string(static_cast<size_t>(exp) + 1 - digits.size(), '0') + ".0";
    } else {
      // 123.45 has exponent 2, so the point falls after three digits.
      out = digits.substr(0, static_cast<size_t>(exp) + 1) + "." + digits.substr(static_cast<size_t>(exp) + 1);
    }
  } else {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    // Going through int drops the exponent's leading zero: "1.5e-07" becomes "1.5e-7".
    out += std::string("e") + (exp < 0 ? "-" : "+") + std::to_string(std::abs(exp));
  }
  return neg ? "-" + out : out;
}

}  // namespace

std::string cell_to_string(const workbook::Cell& c) { return cell_text(c, "true", "false"); }
std::string spreadsheet_cell(const workbook::Cell& c) { return cell_text(c, "TRUE", "FALSE"); }

std::string json_scalar(const kelvra::Json& v) {
  switch (v.type()) {
    case kelvra::Json::value_t::null: return "";
    case kelvra::Json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case kelvra::Json::value_t::number_integer: return std::to_string(v.get<int64_t>());
    case kelvra::Json::value_t::number_unsigned: return std::to_string(v.get<uint64_t>());
    case kelvra::Json::value_t::number_float: return json_double(v.get<double>());
    case kelvra::Json::value_t::string: return v.get<std::string>();
    // With the replace handler, invalid UTF-8 inside becomes a replacement character instead of
    // throwing.
    default: return v.dump(-1, ' ', false, kelvra::Json::error_handler_t::replace);
  }
}

}  // namespace db
