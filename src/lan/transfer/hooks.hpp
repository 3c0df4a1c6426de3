// What the pairing listener and the LAN view ask of workspace transfer between paired computers.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dispatch {
class AppHandle;
}
namespace kelvra {
class AppState;
}

namespace lan_send {

// POST "/x": (status, answer bytes); every outcome is an answer.
std::pair<uint16_t, std::string> serve(const std::string& body);

// Bring jobs and offers waiting for an answer, as the LAN view lists them (JSON text of each record).
std::vector<std::string> jobs();
std::vector<std::string> pending_offers();

// The application reached by the answering side: kept by the first lan_share of the run.
struct App {
  kelvra::AppState* state = nullptr;
  dispatch::AppHandle* handle = nullptr;
};
void keep_app(kelvra::AppState* state, dispatch::AppHandle* handle);
App app();

}  // namespace lan_send
