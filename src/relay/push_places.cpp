// One worker per place pushing the files form, the outcomes, and the back-up log's reading and writing.
#include "relay/push_places.hpp"

#include <chrono>
#include <thread>

#include "db/db_inner.hpp"
#include "relay/places.hpp"
#include "relay/tokens.hpp"

namespace db {

using kelvra::Json;

namespace {

// A clock set before 1970 gives 0, not a negative time.
int64_t now_secs() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<int64_t>(s);
}

// Demands all four keys with their exact types and ignores others. Object keys are unique, so a
// count of 4 means each was met once: place, ok, detail and some other key pass the size check but
// end with seen at 3 and throw.
PlaceResult read_result(const Json& j) {
  if (!j.is_object() || j.size() < 4) throw kelvra::JsonError("result");
  PlaceResult r;
  int seen = 0;
  for (const auto& [k, v] : j.items()) {
    if (k == "place") {
      if (!v.is_string()) throw kelvra::JsonError("place");
      r.place = v.get<std::string>();
      ++seen;
    } else if (k == "ok") {
      if (!v.is_boolean()) throw kelvra::JsonError("ok");
      r.ok = v.get<bool>();
      ++seen;
    } else if (k == "detail") {
      if (!v.is_string()) throw kelvra::JsonError("detail");
      r.detail = v.get<std::string>();
      ++seen;
    } else if (k == "at") {
      // An unsigned number above INT64_MAX is refused, as reading it into int64_t would turn it
      // negative. Negative times are let through.
      if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<uint64_t>() > INT64_MAX))
        throw kelvra::JsonError("at");
      r.at = v.get<int64_t>();
      ++seen;
    }
  }
  if (seen != 4) throw kelvra::JsonError("result");
  return r;
}

// One bad entry throws and so fails the whole map.
std::map<std::string, PlaceResult> read_map(const Json& j) {
  if (!j.is_object()) throw kelvra::JsonError("map");
  std::map<std::string, PlaceResult> out;
  for (const auto& [k, v] : j.items()) out[k] = read_result(v);
  return out;
}

// A list of batches, each a list of results, kept in stored order: sync_log_record puts the newest
// first.
std::vector<std::vector<PlaceResult>> read_history(const Json& j) {
  if (!j.is_array()) throw kelvra::JsonError("history");
  std::vector<std::vector<PlaceResult>> out;
  for (const auto& b : j) {
    if (!b.is_array()) throw kelvra::JsonError("batch");
    std::vector<PlaceResult> batch;
    for (const auto& r : b) batch.push_back(read_result(r));
    out.push_back(std::move(batch));
  }
  return out;
}

}  // namespace

// These are the four keys read_result insists on. Renaming or dropping one here makes the next
// read of the log fail.
Json to_json(const PlaceResult& r) {
  return Json{{"place", r.place}, {"ok", r.ok}, {"detail", r.detail}, {"at", r.at}};
}

Json to_json(const SyncLog& l) {
  Json last = Json::object(), ok = Json::object(), hist = Json::array();
  for (const auto& [k, v] : l.last) last[k] = to_json(v);
  for (const auto& [k, v] : l.last_ok) ok[k] = to_json(v);
  for (const auto& b : l.history) {
    Json batch = Json::array();
    for (const auto& r : b) batch.push_back(to_json(r));
    hist.push_back(std::move(batch));
  }
  return Json{{"last", std::move(last)}, {"last_ok", std::move(ok)}, {"history", std::move(hist)}};
}

// Takes the log in two forms: an object with named keys, or an array by position. A missing
// record, another shape or an error anywhere inside gives an empty log, never a partly filled one.
SyncLog sync_log(DbInner& db) {
  auto raw = db.get_kv_checked("sync_log");
  if (!raw.present()) return {};
  try {
    Json j = kelvra::parse_strict(raw.text, {"last", "last_ok"});
    SyncLog l;
    if (j.is_object()) {
      // Absent keys leave their part empty, and unknown keys are passed over.
      for (const auto& [k, v] : j.items()) {
        if (k == "last") l.last = read_map(v);
        else if (k == "last_ok") l.last_ok = read_map(v);
        else if (k == "history") l.history = read_history(v);
      }
    } else if (j.is_array() && j.size() <= 3) {
      // The order is last, last_ok, history. A shorter array fills what it has: with two elements
      // the history stays empty.
      if (j.size() > 0) l.last = read_map(j[0]);
      if (j.size() > 1) l.last_ok = read_map(j[1]);
      if (j.size() > 2) l.history = read_history(j[2]);
    } else {
      return {};
    }
    return l;
  } catch (const std::exception&) {
    return {};
  }
}

// Reads the log, adds one batch and writes it back whole. Each outcome replaces the place's last,
// but only a good one replaces last_ok, so a failure doesn't hide when the place last worked. If a
// batch names a place twice, the later entry wins.
void sync_log_record(DbInner& db, const std::vector<PlaceResult>& batch) {
  SyncLog l = sync_log(db);
  for (const auto& r : batch) {
    l.last[r.place] = r;
    if (r.ok) l.last_ok[r.place] = r;
  }
  l.history.insert(l.history.begin(), batch);
  // With 20 batches stored, the insert makes 21 and the resize drops the one at the back, the
  // oldest.
  if (l.history.size() > 20) l.history.resize(20);
  db.save_json_kv("sync_log", to_json(l));
}

// The result starts out as failed and turns ok only once push has returned; its time is taken
// before the work starts. A UserError becomes the detail text, while other exceptions go on to the
// caller.
std::pair<PlaceResult, std::optional<GhConfig>> push_prepared(GhConfig config, const std::vector<sync::RepoFile>& files,
                                                              const std::string& message) {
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
    // Taken from the backend after connect and push, so it carries whatever they filled in. A
    // failed push returns no config.
    return {r, GhConfig(b->config())};
  } catch (const kelvra::UserError& e) {
    r.detail = e.what();
    return {r, std::nullopt};
  }
}

// Lists the stored place first, then its mirror, each only if it is set up. Tokens are looked up
// here, so the push workers need no access to the app state.
std::vector<PreparedPlace> prepare_places(kelvra::AppState& state, const GhConfig& stored) {
  std::vector<PreparedPlace> out;
  std::vector<GhConfig> candidates;
  if (place_set_up(stored)) candidates.push_back(stored);
  if (auto m = mirror_config(stored); m && place_set_up(*m)) candidates.push_back(std::move(*m));
  for (auto& c : candidates) {
    c.token = workspace_token(state, c);
    // Judged by label, not position: a mirror that is the only candidate is still marked as one.
    // It has to be worked out before the next line moves the config away.
    bool mirror = kind_label(c) != kind_label(stored);
    out.push_back({std::move(c), mirror});
  }
  return out;
}

// Outcome i belongs to place i, whatever order the workers finish in. Files and message are shared
// by reference and only read.
std::vector<PlaceOutcome> push_everywhere(std::vector<PreparedPlace> places, const std::vector<sync::RepoFile>& files,
                                          const std::string& message) {
  // Sized before the first worker starts: growing the vector later would move slots that workers
  // are writing to.
  std::vector<PlaceOutcome> out(places.size());
  std::vector<char> done(places.size(), 0);  // one byte each: written from the workers
  {
    // The inner block is what waits: the jthreads join as the vector is destroyed at its end. Only
    // after that may out and done be read.
    std::vector<std::jthread> workers;
    for (size_t i = 0; i < places.size(); ++i) {
      out[i].mirror = places[i].mirror;
      // Set before the worker starts, because the worker moves the config away and a stopped push
      // still needs its label below.
      out[i].result.place = kind_label(places[i].config);
      workers.emplace_back([&, i] {
        // An exception leaving a thread would end the whole program, so it stops here and the
        // slot's done stays 0.
        try {
          auto [res, learned] = push_prepared(std::move(places[i].config), files, message);
          out[i].result = std::move(res);
          out[i].learned = std::move(learned);
          done[i] = 1;
        } catch (...) {
        }
      });
    }
  }
  for (size_t i = 0; i < out.size(); ++i)
    if (!done[i]) out[i].result = {out[i].result.place, false, "The back-up to this place stopped unexpectedly.", now_secs()};
  return out;
}

}  // namespace db
