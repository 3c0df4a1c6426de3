// One worker per place pushing the files form, the outcomes, and the back-up log's field lists.
#include "places/push_places.hpp"

#include <chrono>
#include <thread>

#include "db/db_inner.hpp"
#include "places/places.hpp"
#include "places/tokens.hpp"
#include "util/json_record.hpp"

namespace db {

using kelvra::Json;

namespace {

// Pushes one set of files to each configured place in parallel and keeps a log of the results.
// prepare_places picks the primary and the mirror and fills in their tokens; push_everywhere then
// runs push_prepared for each on its own thread and returns the outcomes in the same order. A
// failed push becomes a result with a sentence, so it does not stop the other place.
// sync_log_record adds a batch of results to the stored log, which sync_log can read in two JSON
// shapes.
int64_t now_secs() {
  auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<int64_t>(s);
}

}  // namespace

template <class V>
void fields(V& v, PlaceResult& r) {
  v.req("place", r.place);
  v.req("ok", r.ok);
  v.req("detail", r.detail);
  v.req("at", r.at);
}
KELVRA_JSON_RECORD(PlaceResult)

template <class V>
void fields(V& v, SyncLog& l) {
  v.dflt("last", l.last);
  v.dflt("last_ok", l.last_ok);
  v.dflt("history", l.history);
}
KELVRA_JSON_RECORD(SyncLog)

SyncLog sync_log(DbInner& db) {
  auto raw = db.get_kv_checked("sync_log");
  if (!raw.present()) return {};
  try {
    Json j = kelvra::parse_strict(raw.text, {"last", "last_ok"});
    if (j.is_object()) return kelvra::read_as<SyncLog>(j);
    // The log as a sequence of its three parts.
    if (!j.is_array() || j.size() > 3) return {};
    SyncLog l;
    // A shorter sequence is accepted and its missing parts stay empty.
    if (j.size() > 0) kelvra::read_value(j[0], l.last);
    if (j.size() > 1) kelvra::read_value(j[1], l.last_ok);
    if (j.size() > 2) kelvra::read_value(j[2], l.history);
    return l;
  } catch (const std::exception&) {
    return {};
  }
}

void sync_log_record(DbInner& db, const std::vector<PlaceResult>& batch) {
  SyncLog l = sync_log(db);
  for (const auto& r : batch) {
    l.last[r.place] = r;
    // A failure leaves the earlier success in place, so the log still tells when this place last
    // worked.
    if (r.ok) l.last_ok[r.place] = r;
  }
  // The batch goes in as one entry, newest first, so the limit of 20 counts runs and not single
  // results; a 21st run pushes out the oldest.
  l.history.insert(l.history.begin(), batch);
  if (l.history.size() > 20) l.history.resize(20);
  db.save_json_kv("sync_log", Json(l));
}

std::pair<PlaceResult, std::optional<PlaceConfig>> push_prepared(
    PlaceConfig config, const std::vector<sync::RepoFile>& files, const std::string& message) {
  PlaceResult r{kind_label(config), false, "", now_secs()};
  if (auto why = not_connected(config)) {
    r.detail = *why;
    return {r, std::nullopt};
  }
  try {
    auto b = sync::backend(config);
    b->connect();
    r.detail = b->push(files, message);
    r.ok = true;
    // The backend's configuration is handed back only after a successful push, so a failed attempt
    // gives the caller nothing to save.
    return {r, PlaceConfig(b->config())};
  } catch (const kelvra::UserError& e) {
    r.detail = e.what();
    return {r, std::nullopt};
  }
}

std::vector<PreparedPlace> prepare_places(kelvra::AppState& state, const PlaceConfig& stored) {
  std::vector<PreparedPlace> out;
  std::vector<PlaceConfig> candidates;
  if (place_set_up(stored)) candidates.push_back(stored);
  if (auto m = mirror_config(stored); m && place_set_up(*m)) candidates.push_back(std::move(*m));
  for (auto& c : candidates) {
    c.token = workspace_token(state, c);
    // Worked out before the push_back, whose first member moves c away.
    bool mirror = kind_label(c) != kind_label(stored);
    out.push_back({std::move(c), mirror});
  }
  return out;
}

std::vector<PlaceOutcome> push_everywhere(
    std::vector<PreparedPlace> places, const std::vector<sync::RepoFile>& files, const std::string& message) {
  std::vector<PlaceOutcome> out(places.size());
  std::vector<char> done(places.size(), 0);  // one byte each: written from the workers
  {
    // The workers write into vectors that were sized beforehand and never grow. Leaving this block
    // joins them, so done is read only after they have finished.
    std::vector<std::jthread> workers;
    for (size_t i = 0; i < places.size(); ++i) {
      out[i].mirror = places[i].mirror;
      // Set before the worker starts, because the worker moves the configuration out and the
      // fallback below still needs the place's name.
      out[i].result.place = kind_label(places[i].config);
      workers.emplace_back([&, i] {
        try {
          auto [res, learned] = push_prepared(std::move(places[i].config), files, message);
          out[i].result = std::move(res);
          out[i].learned = std::move(learned);
          // Set last, so any exception leaves it 0. The catch that follows is needed because an
          // exception leaving a thread would end the whole program.
          done[i] = 1;
        } catch (...) {
        }
      });
    }
  }
  for (size_t i = 0; i < out.size(); ++i)
    if (!done[i])
      out[i].result = {out[i].result.place, false, "The back-up to this place stopped unexpectedly.", now_secs()};
  return out;
}

}  // namespace db
