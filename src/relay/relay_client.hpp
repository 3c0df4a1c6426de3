// The client of a self-hosted relay sync server: requests, replies, piece transfer, server operations, the backend slots.
#pragma once
#include <atomic>
#include <cstdint>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "places/place_config.hpp"
#include "platform/http/client.hpp"
#include "util/error.hpp"
#include "util/json.hpp"
#include "versions/hooks.hpp"

namespace db {

namespace relay {

struct Capabilities {
  uint64_t api = 1;
  uint64_t piece = 8388608;
};

inline constexpr uint64_t kMinPiece = 65536;
inline constexpr uint64_t kDefaultPiece = 8388608;
// A larger piece size from the probe is not taken: one piece is held whole.
inline constexpr uint64_t kMaxPiece = 64ull << 20;
// The most a file told by X-Pieces may take (count × piece), as much as a
// whole snapshot may; past it the client prepares nothing.
inline constexpr uint64_t kMaxFileBytes = 1ull << 30;

// 64 lower-case hexadecimal digits of the SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);
// Every byte but ASCII letters, digits and "-._~" as %XX.
std::string enc(std::string_view text);
// One gzip member at level 6, plain header.
std::string gzip(std::string_view bytes);
// One gzip member, at most `limit` bytes out; nothing when it is not valid
// gzip, `too_big` set when it holds more.
std::optional<std::string> gunzip(std::string_view data, size_t limit, bool& too_big);

inline constexpr const char* kStoppedPartWay = "A transfer stopped part-way.";

// The most lanes a transfer runs (4); the benchmark measures one lane against it.
inline std::atomic<size_t> g_max_lanes{4};

// Runs work on every item in at most four scoped lanes; the results in item
// order, or the first error (UserError) in item order. Once one item failed no
// lane starts another.
template <class Item, class F>
auto in_lanes(const std::vector<Item>& items, F work) -> std::vector<decltype(work(items[0]))> {
  using R = decltype(work(items[0]));
  struct Failed {
    std::string text;
  };
  struct Slot {
    std::mutex m;
    std::variant<std::monostate, R, Failed> v;
  };
  const size_t n = items.size();
  std::vector<Slot> slots(n);
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  size_t lanes = std::min<size_t>(std::max<size_t>(n, 1), std::max<size_t>(g_max_lanes.load(), 1));
  {
    std::vector<std::jthread> threads;
    threads.reserve(lanes);
    for (size_t l = 0; l < lanes; ++l)
      threads.emplace_back([&] {
        for (;;) {
          size_t i = next.fetch_add(1);
          if (i >= n || stop.load()) return;
          try {
            R r = work(items[i]);
            std::lock_guard<std::mutex> g(slots[i].m);
            slots[i].v.template emplace<1>(std::move(r));
          } catch (const kelvra::UserError& e) {
            stop.store(true);
            std::lock_guard<std::mutex> g(slots[i].m);
            slots[i].v = Failed{e.what()};
          } catch (...) {
            stop.store(true);  // the slot stays empty
          }
        }
      });
  }
  std::vector<R> out;
  out.reserve(n);
  for (auto& s : slots) {
    if (auto* e = std::get_if<2>(&s.v)) throw kelvra::UserError(e->text);
    auto* r = std::get_if<1>(&s.v);
    if (!r) throw kelvra::UserError(kStoppedPartWay);
    out.push_back(std::move(*r));
  }
  return out;
}

// A redeemed link code or a new space.
struct SpaceGrant {
  std::string key;
  std::string space;
  std::string name;
  std::string role;
};

}  // namespace relay

class Relay final : public sync::SyncBackend {
 public:
  explicit Relay(PlaceConfig config);

  // ---- the common core ----
  relay::Capabilities capabilities();
  kelvra::Json get(const std::string& path);
  kelvra::Json post(const std::string& path, const kelvra::Json& body);
  // The reply's JSON (null when not JSON) for a 2xx, else throws the sentence.
  static kelvra::Json finish(const http::Response& r);
  // The sentence for a request that got no reply.
  static std::string unreachable(const std::string& address, const http::Error& failure);
  // Sends one request to base + path; throws the unreachable sentence.
  http::Response send(http::Request r, size_t max_body);
  std::string base() const;

  // ---- pieces ----
  std::string push_whole(
      const std::vector<sync::RepoFile>& files, const std::string& message, const std::string& branch);
  // `keep`: (path, hash) of files the server already holds, listed in the new version as they are.
  std::string push_pieces_to(const std::vector<sync::RepoFile>& files, const std::string& message,
      const std::string& branch, const std::optional<std::string>& onto, bool force,
      const std::vector<std::pair<std::string, std::string>>& keep = {});
  void put_piece(const std::string& hash, uint64_t index, uint64_t count, std::string_view data);
  std::pair<std::string, uint64_t> get_piece(const std::string& hash, uint64_t index);
  std::string fetch(const std::string& hash);

  // ---- server operations ----
  std::pair<std::string, std::string> whoami();
  std::string role();
  kelvra::Json new_code(const std::string& name);
  void cancel_code(const std::string& name);
  void remove(const std::string& name);
  static relay::SpaceGrant redeem(const std::string& address, const std::string& code, const std::string& name);
  relay::SpaceGrant add_space(const std::string& name);
  std::optional<std::map<std::string, std::string>> tree(const std::string& ref);
  // Texts in path order (each with its path when the server gives it).
  std::vector<sync::RepoFile> files_under(const std::string& ref, const std::string& prefix, const std::string& ending);
  std::optional<std::string> read_path(const std::string& ref, const std::string& path);

  // ---- SyncBackend ----
  std::string connect() override;
  std::string test() override;
  std::string login() override;
  const PlaceConfig& config() const override { return config_; }
  void set_branch(const std::string& branch) override { config_.branch = branch; }
  std::optional<std::string> read_manifest(const std::string& ref) override;
  std::optional<std::string> read_table(const std::string& ref, const std::string& file) override;
  std::optional<sync::Snapshot> read_snapshot(const std::string& ref) override;
  std::string push(const std::vector<sync::RepoFile>& files, const std::string& message) override;
  std::string push_onto(const std::vector<sync::RepoFile>& files, const std::string& message, const std::string& branch,
      const std::optional<std::string>& onto, const std::optional<std::string>& also, bool force) override;
  std::optional<std::string> head(const std::string& branch) override;
  std::vector<std::pair<std::string, std::string>> list_branches() override;
  sync::CommitMeta commit_meta(const std::string& id) override;
  std::vector<sync::Commit> history(const std::string& ref, size_t limit) override;
  std::optional<std::map<std::string, std::string>> file_hashes(const std::string& ref) override;
  std::vector<sync::RepoFile> fetch_audit_files(const std::string& ref) override;
  std::vector<sync::RepoFile> fetch_recovery_files(const std::string& ref) override;
  std::vector<sync::Review> list_reviews() override;
  sync::Review get_review(int64_t number) override;
  sync::Review open_review(
      const std::string& head, const std::string& base, const std::string& title, const std::string& body) override;
  void approve_review(int64_t number) override;
  std::vector<std::string> approvals(int64_t number) override;
  void request_changes(int64_t number, const std::string& reason) override;
  void close_review(int64_t number, const std::string& reason) override;
  void merge_review(int64_t number) override;

  // Waits between piece attempts (tests shorten them).
  static void set_retry_waits_for_testing(std::chrono::milliseconds first, std::chrono::milliseconds second);
  // How long an answer may take to begin, or stall once begun (tests shorten both; 0 restores 30 seconds).
  static void set_reply_wait_for_testing(std::chrono::milliseconds wait);

 private:
  http::Options options(size_t max_body) const;
  std::string commit_of(const kelvra::Json& reply) const;

  PlaceConfig config_;
  std::string extra_ca_;
  std::once_flag caps_once_;
  relay::Capabilities caps_;
};

}  // namespace db
