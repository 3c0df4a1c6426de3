// kelvra-call: runs commands through the dispatcher against a data directory,
// without a display. Each answer is printed on its own line; errors as
// {"error": "…"}. Exits 0 once the arguments were understood, and 1 (every
// command answered with the refusal) when the data folder can't be used.
// ARGS_JSON given as @FILE is read from FILE (arguments too big for a command line).
// With --serve it reads one request a line from stdin, {"cmd": NAME, "args": {…}} with an
// optional "window", and answers each on its own line as {"ok": RESULT} or {"error": "…"},
// so a page test can hold one workspace open across many commands.
//
//   kelvra-call [--data DIR] [--window LABEL] NAME ARGS_JSON [NAME ARGS_JSON …]
//   kelvra-call [--data DIR] [--window LABEL] --stdin
//   kelvra-call [--data DIR] [--window LABEL] --serve
// With --stdin, each line "NAME ARGS_JSON" runs as it arrives and is answered
// at once, so one process can stay findable while a test talks to it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/dispatcher.hpp"
#include "store/app_state.hpp"
#include "util/json.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::string data, window = "main";
  bool from_stdin = false;
  std::vector<std::string> rest;
  bool serve = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data" && i + 1 < argc) {
      data = argv[++i];
    } else if (a == "--window" && i + 1 < argc) {
      window = argv[++i];
    } else if (a == "--stdin") {
      from_stdin = true;
    } else if (a == "--serve") {
      serve = true;
    } else if (a == "--help" || a == "-h") {
      std::cout
          << "usage: kelvra-call [--data DIR] [--window LABEL] NAME ARGS_JSON [NAME ARGS_JSON ...]\n       kelvra-call [--data DIR] [--window LABEL] --stdin | --serve\n";
      return 0;
    } else {
      rest.push_back(a);
    }
  }
  if (serve && !rest.empty()) {
    std::cerr << "kelvra-call: --serve takes its commands from stdin\n";
    return 2;
  }
  if (rest.size() % 2 != 0) {
    std::cerr << "kelvra-call: every command needs its JSON arguments ('{}' for none)\n";
    return 2;
  }
  if (data.empty()) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    fs::path base = xdg && *xdg ? fs::path(xdg) : fs::path(home ? home : ".") / ".local" / "share";
    data = (base / "com.kelvra.app").string();
  }
  fs::create_directories(data);
  std::unique_ptr<kelvra::AppState> made;
  try {
    made = std::make_unique<kelvra::AppState>(fs::path(data));
  } catch (const std::exception& e) {
    for (size_t i = 0; i < rest.size(); i += 2) std::cout << kelvra::dump(kelvra::Json{{"error", e.what()}}) << "\n";
    if (serve)
      for (std::string line; std::getline(std::cin, line);)
        if (!line.empty()) std::cout << kelvra::dump(kelvra::Json{{"error", e.what()}}) << std::endl;
    return 1;
  }
  kelvra::AppState& state = *made;
  dispatch::Dispatcher d(state, nullptr);
  auto answer = [&](const std::string& name, const std::string& args) {
    auto out = d.call(name, args, window);
    if (out.ok) {
      std::cout << out.text << std::endl;
    } else {
      std::cout << kelvra::dump(kelvra::Json{{"error", out.text}}) << std::endl;
    }
  };
  if (from_stdin) {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      size_t sp = line.find(' ');
      answer(line.substr(0, sp), sp == std::string::npos ? "{}" : line.substr(sp + 1));
    }
    state.checkpoint();
    return 0;
  }
  if (serve) {
    for (std::string line; std::getline(std::cin, line);) {
      if (line.empty()) continue;
      kelvra::Json req;
      try {
        req = kelvra::Json::parse(line);
      } catch (const std::exception& e) {
        std::cout << kelvra::dump(kelvra::Json{{"error", std::string("Not a request: ") + e.what()}}) << std::endl;
        continue;
      }
      if (!req.is_object() || !req.contains("cmd") || !req["cmd"].is_string()) {
        std::cout << kelvra::dump(kelvra::Json{{"error", "A request needs \"cmd\"."}}) << std::endl;
        continue;
      }
      std::string args = req.contains("args") ? kelvra::dump(req["args"]) : "{}";
      std::string label =
          req.contains("window") && req["window"].is_string() ? req["window"].get<std::string>() : window;
      auto out = d.call(req["cmd"].get<std::string>(), args, label);
      if (out.ok) std::cout << "{\"ok\":" << out.text << "}" << std::endl;
      else std::cout << kelvra::dump(kelvra::Json{{"error", out.text}}) << std::endl;
    }
    state.checkpoint();
    return 0;
  }
  for (size_t i = 0; i < rest.size(); i += 2) {
    std::string args = rest[i + 1];
    if (args.starts_with("@")) {
      std::ifstream in(args.substr(1), std::ios::binary);
      if (!in) {
        std::cerr << "kelvra-call: can't read " << args.substr(1) << "\n";
        return 2;
      }
      std::ostringstream text;
      text << in.rdbuf();
      args = text.str();
    }
    auto out = d.call(rest[i], args, window);
    if (out.ok) {
      std::cout << out.text << "\n";
    } else {
      std::cout << kelvra::dump(kelvra::Json{{"error", out.text}}) << "\n";
    }
  }
  state.checkpoint();
  return 0;
}
