// Backing up to each place on its own thread, the outcome of each, and the back-up log they are kept in.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "places/place_config.hpp"
#include "util/json.hpp"
#include "versions/hooks.hpp"

namespace kelvra {
class AppState;
}

namespace db {

class DbInner;

struct PlaceResult {
  std::string place;  // "relay" or "github"
  bool ok = false;
  std::string detail;  // the commit id, or the sentence
  int64_t at = 0;      // when the attempt began, Unix seconds
};
void to_json(kelvra::Json& j, const PlaceResult& r);
void read_value(const kelvra::Json& j, PlaceResult& r);

struct SyncLog {
  std::map<std::string, PlaceResult> last;
  std::map<std::string, PlaceResult> last_ok;
  std::vector<std::vector<PlaceResult>> history;  // newest first, at most 20
};
void to_json(kelvra::Json& j, const SyncLog& l);
void read_value(const kelvra::Json& j, SyncLog& l);
// The stored log; the empty one when it is missing or does not read.
SyncLog sync_log(DbInner& db);
void sync_log_record(DbInner& db, const std::vector<PlaceResult>& batch);

struct PreparedPlace {
  PlaceConfig config;  // token filled in
  bool mirror = false;
};
struct PlaceOutcome {
  PlaceResult result;
  std::optional<PlaceConfig> learned;
  bool mirror = false;
};

// Readiness, backend, connect, push: one outcome, never an error.
std::pair<PlaceResult, std::optional<PlaceConfig>> push_prepared(
    PlaceConfig config, const std::vector<sync::RepoFile>& files, const std::string& message);
// The workspace's places set up for a back-up, primary first, tokens filled in.
std::vector<PreparedPlace> prepare_places(kelvra::AppState& state, const PlaceConfig& stored);
// One worker per place; returns when all are done, outcomes in place order.
std::vector<PlaceOutcome> push_everywhere(
    std::vector<PreparedPlace> places, const std::vector<sync::RepoFile>& files, const std::string& message);

}  // namespace db
