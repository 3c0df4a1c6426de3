// Reading a column list token by token: every accepted piece is written out again from what was read,
// identifiers quoted and constants re-quoted, never copied as text.
#include "lan/transfer/table_definition.hpp"

#include <cctype>
#include <vector>

#include "db/sql.hpp"

namespace db {

namespace {

struct Token {
  enum Kind { Word, Quoted, String, Number, Punct } kind;
  std::string text;  // a word upper-cased; a quoted name or string unescaped; punctuation as itself
  std::string raw;   // a word as written
};

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::optional<std::vector<Token>> tokens(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (j < s.size() && word_char(s[j])) ++j;
      std::string w = s.substr(i, j - i), up = w;
      for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      out.push_back({Token::Word, up, w});
      i = j;
    } else if (c == '"' || c == '\'') {
      std::string v;
      size_t j = i + 1;
      while (true) {
        if (j >= s.size()) return std::nullopt;
        if (s[j] == c) {
          if (j + 1 < s.size() && s[j + 1] == c) {
            v += c;
            j += 2;
            continue;
          }
          break;
        }
        if (s[j] == '\0') return std::nullopt;
        v += s[j++];
      }
      out.push_back({c == '"' ? Token::Quoted : Token::String, v, v});
      i = j + 1;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '-' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t j = i + 1;
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
      if (j < s.size() && word_char(s[j])) return std::nullopt;
      out.push_back({Token::Number, s.substr(i, j - i), s.substr(i, j - i)});
      i = j;
    } else if (c == '(' || c == ')' || c == ',' || c == '.' || c == ';' || c == '[' || c == ']') {
      out.push_back({Token::Punct, std::string(1, c), std::string(1, c)});
      ++i;
    } else {
      return std::nullopt;  // operators, comments, casts, NUL: none belongs in a column list
    }
  }
  return out;
}

class Reader {
 public:
  explicit Reader(std::vector<Token> t) : t_(std::move(t)) {}
  bool at_end() const { return i_ >= t_.size(); }
  bool punct(const char* p) {
    if (!at_end() && t_[i_].kind == Token::Punct && t_[i_].text == p) return ++i_, true;
    return false;
  }
  bool word(const char* w) {
    if (!at_end() && t_[i_].kind == Token::Word && t_[i_].text == w) return ++i_, true;
    return false;
  }
  bool peek_word(const char* w) const { return !at_end() && t_[i_].kind == Token::Word && t_[i_].text == w; }
  // A name, bare (as written) or quoted; nothing when the next token is neither.
  std::optional<std::string> name() {
    if (at_end() || (t_[i_].kind != Token::Word && t_[i_].kind != Token::Quoted)) return std::nullopt;
    return t_[i_++].raw;
  }
  std::optional<Token> next_of(Token::Kind k) {
    if (at_end() || t_[i_].kind != k) return std::nullopt;
    return t_[i_++];
  }

 private:
  std::vector<Token> t_;
  size_t i_ = 0;
};

// "(a, b)" of column names, written quoted.
std::optional<std::string> name_list(Reader& r) {
  if (!r.punct("(")) return std::nullopt;
  std::string out = "(";
  do {
    auto n = r.name();
    if (!n || n->empty()) return std::nullopt;
    if (out.size() > 1) out += ", ";
    out += qident(*n);
  } while (r.punct(","));
  if (!r.punct(")")) return std::nullopt;
  return out + ")";
}

// A type: bare words ("TIMESTAMP WITH TIME ZONE"), digits in one pair of parentheses, array brackets.
std::optional<std::string> type_of(Reader& r) {
  std::string out;
  while (true) {
    // Only bare words: a quoted one would be a column name in the wrong place.
    if (r.peek_word("NOT") || r.peek_word("NULL") || r.peek_word("PRIMARY") || r.peek_word("UNIQUE") ||
        r.peek_word("DEFAULT") || r.peek_word("COLLATE"))
      break;
    auto w = r.next_of(Token::Word);
    if (!w) break;
    if (w->text == "AS" || w->text == "SELECT") return std::nullopt;
    if (!out.empty()) out += " ";
    out += w->text;
  }
  if (out.empty()) return std::nullopt;
  if (r.punct("(")) {
    out += "(";
    do {
      auto n = r.next_of(Token::Number);
      if (!n || n->text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
      if (out.back() != '(') out += ", ";
      out += n->text;
    } while (r.punct(","));
    if (!r.punct(")")) return std::nullopt;
    out += ")";
  }
  while (r.punct("[")) {
    auto n = r.next_of(Token::Number);
    if (n && n->text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    if (!r.punct("]")) return std::nullopt;
    out += "[" + (n ? n->text : "") + "]";
  }
  return out;
}

// A constant: a string, a number (checked to be one), NULL, TRUE or FALSE.
std::optional<std::string> constant(Reader& r) {
  if (auto s = r.next_of(Token::String)) return sql_str(s->text);
  if (auto n = r.next_of(Token::Number)) {
    const std::string& t = n->text;
    size_t dots = 0;
    for (char c : t) dots += c == '.';
    if (dots > 1 || t.back() == '.') return std::nullopt;
    return t;
  }
  for (const char* w : {"NULL", "TRUE", "FALSE"})
    if (r.word(w)) return std::string(w);
  return std::nullopt;
}

std::optional<std::string> column(Reader& r) {
  auto n = r.name();
  if (!n || n->empty()) return std::nullopt;
  auto type = type_of(r);
  if (!type) return std::nullopt;
  std::string out = qident(*n) + " " + *type;
  while (true) {
    if (r.word("NOT")) {
      if (!r.word("NULL")) return std::nullopt;
      out += " NOT NULL";
    } else if (r.word("NULL")) {
      out += " NULL";
    } else if (r.word("PRIMARY")) {
      if (!r.word("KEY")) return std::nullopt;
      out += " PRIMARY KEY";
    } else if (r.word("UNIQUE")) {
      out += " UNIQUE";
    } else if (r.word("COLLATE")) {
      auto w = r.next_of(Token::Word);
      if (!w) return std::nullopt;
      out += " COLLATE " + w->text;
    } else if (r.word("DEFAULT")) {
      // The engine writes a default in parentheses; a bare constant reads the same.
      bool wrapped = r.punct("(");
      auto v = constant(r);
      if (!v || (wrapped && !r.punct(")"))) return std::nullopt;
      out += " DEFAULT " + *v;
    } else {
      return out;
    }
  }
}

}  // namespace

std::optional<std::string> plain_table_definition(
    const std::string& sql, const std::string& schema, const std::string& name) {
  auto t = tokens(sql);
  if (!t) return std::nullopt;
  Reader r(std::move(*t));
  if (!r.word("CREATE") || !r.word("TABLE")) return std::nullopt;
  // The name the text gives is passed over: the table is made under the name it is filled by.
  if (!r.name()) return std::nullopt;
  if (r.punct(".") && !r.name()) return std::nullopt;
  if (!r.punct("(")) return std::nullopt;
  std::vector<std::string> items;
  do {
    if (r.word("PRIMARY")) {
      if (!r.word("KEY")) return std::nullopt;
      auto l = name_list(r);
      if (!l) return std::nullopt;
      items.push_back("PRIMARY KEY" + *l);
    } else if (r.word("UNIQUE")) {
      auto l = name_list(r);
      if (!l) return std::nullopt;
      items.push_back("UNIQUE" + *l);
    } else {
      auto c = column(r);
      if (!c) return std::nullopt;
      items.push_back(*c);
    }
  } while (r.punct(","));
  if (!r.punct(")")) return std::nullopt;
  r.punct(";");
  if (!r.at_end()) return std::nullopt;
  std::string out = "CREATE TABLE " + qident(schema) + "." + qident(name) + " (";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out + ");";
}

}  // namespace db
