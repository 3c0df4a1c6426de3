// The one plain HTTP listener the LAN features share while this computer is findable.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace lan_pair {

// Stops any earlier listener, records `Me`, binds 0.0.0.0 on the port (or any
// free one when that fails) and starts answering. The bound port, or the
// failure text when neither bind works.
std::variant<uint16_t, std::string> serve(uint16_t port, const std::string& device_id, const std::string& name,
    const std::string& fingerprint, const std::filesystem::path& folder);
// Stops the listener and forgets every pairing in progress; safe when nothing runs.
void stop();

// Limits of the listener: slow or many clients cannot tie it up.
inline constexpr size_t kRequestThreads = 16;
inline constexpr time_t kTimeoutSeconds = 10;
inline constexpr size_t kMaxBody = 1u << 20;
inline constexpr size_t kBodyKept = 8192;

// Tests: the address both binds use (a foreign one makes them fail).
void set_bind_host_for_testing(std::string host);

}  // namespace lan_pair
