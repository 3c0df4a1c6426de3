// Picking a workbook reader by extension, or by trying each in turn.
#include <sys/stat.h>

#include "platform/workbook/area.hpp"
#include "platform/workbook/workbook.hpp"
#include "util/error.hpp"

namespace workbook {

std::unique_ptr<Workbook> open_xlsx_file(const std::filesystem::path& path);
std::unique_ptr<Workbook> open_ods_file(const std::filesystem::path& path);
std::unique_ptr<Workbook> open_xlsb_file(const std::filesystem::path& path);
std::unique_ptr<Workbook> open_xls_file(const std::filesystem::path& path);

void Workbook::limit_text(uint64_t file_bytes) { text_limit_ = text_limit(file_bytes); }

namespace {

std::unique_ptr<Workbook> open_by_format(const std::filesystem::path& path, Format f) {
  switch (f) {
    case Format::Xlsx: return open_xlsx_file(path);
    case Format::Ods: return open_ods_file(path);
    case Format::Xls: return open_xls_file(path);
    case Format::Xlsb: return open_xlsb_file(path);
  }
  throw kelvra::UserError("Cannot detect file format");
}

}  // namespace

std::unique_ptr<Workbook> open_format(const std::filesystem::path& path, Format f) {
  auto book = open_by_format(path, f);
  struct stat st {};
  book->limit_text(::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0);
  return book;
}

std::unique_ptr<Workbook> open_workbook(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw kelvra::UserError("No such file or directory");
  if (!S_ISREG(st.st_mode)) throw kelvra::UserError("not a regular file");
  std::string ext = path.extension().native();
  if (!ext.empty()) ext.erase(0, 1);
  if (ext == "xls" || ext == "xla") return open_format(path, Format::Xls);
  if (ext == "xlsx" || ext == "xlsm" || ext == "xlam") return open_format(path, Format::Xlsx);
  if (ext == "xlsb") return open_format(path, Format::Xlsb);
  if (ext == "ods") return open_format(path, Format::Ods);
  for (Format f : {Format::Xls, Format::Xlsx, Format::Xlsb, Format::Ods}) {
    try {
      return open_format(path, f);
    } catch (const kelvra::UserError&) {
    }
  }
  throw kelvra::UserError("Cannot detect file format");
}

std::string decode_x_escapes(const std::string& s) {
  if (s.find("_x") == std::string::npos) return s;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  auto unit_at = [&](size_t i) -> int {
    if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return -1;
    int v = 0;
    for (size_t k = i + 2; k < i + 6; ++k) {
      int h = hex(s[k]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  };
  auto put = [](std::string& o, uint32_t cp) {
    if (cp < 0x80) {
      o += static_cast<char>(cp);
    } else if (cp < 0x800) {
      o += static_cast<char>(0xC0 | (cp >> 6));
      o += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      o += static_cast<char>(0xE0 | (cp >> 12));
      o += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      o += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      o += static_cast<char>(0xF0 | (cp >> 18));
      o += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      o += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      o += static_cast<char>(0x80 | (cp & 0x3F));
    }
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    int u = unit_at(i);
    if (u < 0) {
      out += s[i++];
      continue;
    }
    i += 7;
    uint32_t cp = static_cast<uint32_t>(u);
    if (cp >= 0xD800 && cp < 0xDC00) {
      int lo = unit_at(i);
      if (lo >= 0xDC00 && lo < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(lo) - 0xDC00);
        i += 7;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    put(out, cp);
  }
  return out;
}

}  // namespace workbook
