// Workspace settings held for one command, so each is read from __kv at most once.
#pragma once
// A command's statements cost about a millisecond each however little they
// read, and one edit asks for half a dozen settings (automations, locks,
// fields, team, place, relationships). While a command holds them, its first
// read takes every short value in one statement and later reads answer from
// that. A key the command writes is read from the table from then on, so a
// write is seen and a rolled-back one isn't.
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace db {

class DbInner;

// Values are "Present"/"Failed" records as get_kv_checked gives them.
struct KvHeld {
  // Longer values are left out of the first read and read alone when asked for.
  static constexpr int64_t kShort = 64 * 1024;

  int depth = 0;        // open HeldSettings scopes; none: every read goes to the table
  bool loaded = false;  // the first read ran
  bool failed = false;  // it failed: this command reads each key from the table
  struct Value {
    bool null = false;  // stored as NULL, which reads as failed
    std::string text;
  };
  std::map<std::string, Value> values;  // every short key; keys not here and not long are absent
  std::set<std::string> long_keys;      // present, longer than kShort
  std::set<std::string> written;        // written by this command: read from the table

  KvHeld() = default;
  // Held values belong to the database they were read from: a workspace moved
  // or swapped into another's place holds nothing.
  KvHeld(KvHeld&&) noexcept {}
  KvHeld& operator=(KvHeld&&) noexcept {
    depth = 0;
    clear();
    return *this;
  }
  KvHeld(const KvHeld&) = delete;
  KvHeld& operator=(const KvHeld&) = delete;

  void clear() {
    loaded = failed = false;
    values.clear();
    long_keys.clear();
    written.clear();
  }
};

// Holds the settings for its lifetime (one command). Nested scopes join the
// outer one.
class HeldSettings {
 public:
  explicit HeldSettings(DbInner& db);
  ~HeldSettings();
  HeldSettings(const HeldSettings&) = delete;
  HeldSettings& operator=(const HeldSettings&) = delete;

 private:
  DbInner& db_;
};

}  // namespace db
