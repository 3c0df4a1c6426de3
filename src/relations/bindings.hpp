// Which tables an app of the frontend owns: the record "bindings", its strict
// reader and the replacement rule of a binding's shape.
#pragma once
#include <cstddef>
#include <map>
#include <string>

#include "util/json.hpp"

namespace db {

class DbInner;

struct Bound {
  std::string app;  // may be blank
  std::string role;
  std::string shape;
  std::map<std::string, std::string> core;
  std::map<std::string, std::string> columns;
};

struct Bindings {
  std::map<std::string, Bound> tables;  // by table display name

  // Binds the table, and takes a non-empty shape away from every other table.
  void put(const std::string& table, Bound b);
};

void to_json(kelvra::Json& j, const Bound& b);
void to_json(kelvra::Json& j, const Bindings& b);
void read_value(const kelvra::Json& j, Bound& b);
void read_value(const kelvra::Json& j, Bindings& b);
// The stored text read strictly; throws kelvra::JsonError.
Bindings read_bindings_text(std::string_view text);

}  // namespace db
