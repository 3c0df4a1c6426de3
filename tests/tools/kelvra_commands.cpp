// kelvra-commands: prints the registered command table, one command a line as
// NAME TAB KEYS (camelCase, comma-separated, an optional one as [key], "-" for none),
// in name order. scripts/gen_methods.py reads it to write the page's command list.
#include <iostream>
#include <string>

#include "dispatch/command.hpp"

int main() {
  for (const auto& [name, cmd] : dispatch::table()) {
    std::string keys;
    for (const auto& p : cmd.params) {
      if (!keys.empty()) keys += ",";
      keys += p.optional ? "[" + p.key + "]" : p.key;
    }
    std::cout << name << '\t' << (keys.empty() ? "-" : keys) << '\n';
  }
  return std::cout.good() ? 0 : 1;
}
