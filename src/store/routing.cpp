// Which workspace database each window's commands reach: the main window's, or
// a slot shared by the side windows that show one workspace.
#include <utility>

#include <set>

#include "db/here.hpp"
#include "store/app_state.hpp"
#include "store/file_registry.hpp"

namespace kelvra {

namespace {

// A fresh in-memory database for a slot waiting in the pool.
db::DbInner spare_db() {
  db::DbInner d = db::DbInner::open_mem();
  try {
    d.c().exec("SET threads TO 1;");
  } catch (const std::exception&) {
  }
  return d;
}

bool is_main_label(const db::Label& l) { return !l || *l == "main"; }

}  // namespace

DbRef AppState::db_here() {
  const db::Label& label = db::here();
  if (is_main_label(label)) return main_db_;
  std::string ws;
  try {
    auto m = window_map.lock();
    auto it = m->find(*label);
    if (it == m->end()) return main_db_;
    ws = it->second;
  } catch (const UserError&) {
    return main_db_;
  }
  try {
    auto m = main_ws.lock();
    if (*m == ws) return main_db_;
  } catch (const UserError&) {
  }
  try {
    auto s = slots.lock();
    auto it = s->find(ws);
    return it == s->end() ? main_db_ : it->second;
  } catch (const UserError&) {
    return main_db_;
  }
}

bool AppState::here_is_main() { return is_main_label(db::here()); }

std::string AppState::here_ws_given(const std::string& given) {
  const db::Label& label = db::here();
  if (is_main_label(label)) return given;
  try {
    auto m = window_map.lock();
    auto it = m->find(*label);
    return it == m->end() ? given : it->second;
  } catch (const UserError&) {
    return given;
  }
}

std::optional<std::string> AppState::window_ws(const std::string& label) {
  try {
    if (label == "main") return *main_ws.lock();
    auto m = window_map.lock();
    auto it = m->find(label);
    if (it == m->end()) return std::nullopt;
    return it->second;
  } catch (const UserError&) {
    return std::nullopt;
  }
}

std::vector<std::string> AppState::windows_on(const std::string& ws) {
  std::vector<std::string> out;
  try {
    auto m = window_map.lock();
    for (const auto& [label, id] : *m)
      if (id == ws) out.push_back(label);
  } catch (const UserError&) {
  }
  return out;
}

bool AppState::open_in_another_window(const std::string& ws) {
  std::string caller = db::here() ? *db::here() : "main";
  std::string main;
  try {
    main = *main_ws.lock();
  } catch (const UserError&) {
  }
  if (ws == main && caller != "main") return true;
  for (const auto& l : windows_on(ws))
    if (l != caller) return true;
  return false;
}

void AppState::set_window_ws(const std::string& label, const std::string& ws) {
  std::lock_guard<std::recursive_mutex> serial(bind_mutex_);
  {
    std::string main;
    try {
      main = *main_ws.lock();
    } catch (const UserError&) {
    }
    bool open = ws == main;
    if (!open) {
      try {
        auto s = slots.lock();
        open = s->count(ws) != 0;
      } catch (const UserError&) {
      }
    }
    if (!open) {
      std::string file;
      bool found = false;
      {
        auto s = store.lock();
        for (const auto& w : s->workspaces)
          if (w.id == ws) {
            file = w.file;
            found = true;
            break;
          }
      }
      if (!found) throw UserError("That workspace isn't here any more.");
      db::DbInner opened = open_db(file);
      DbRef sl = slot();
      {
        auto l = sl->lock();
        std::swap(*l, opened);
      }
      auto s = slots.lock();
      (*s)[ws] = sl;
    }
    auto m = window_map.lock();
    (*m)[label] = ws;
  }
  release_unused();
}

void AppState::forget_window(const std::string& label) {
  try {
    auto m = window_map.lock();
    m->erase(label);
  } catch (const UserError&) {
  }
  release_unused();
}

void AppState::release_unused() {
  // Serialised with binders: a binder that found a slot must not lose it to a
  // release that counted the windows before the binding.
  std::lock_guard<std::recursive_mutex> serial(bind_mutex_);
  std::set<std::string> shown;
  try {
    auto m = window_map.lock();
    for (const auto& [label, id] : *m) shown.insert(id);
  } catch (const UserError&) {
    // Unknown who shows what: keep every slot.
    return;
  }
  std::vector<DbRef> freed;
  try {
    auto s = slots.lock();
    for (auto it = s->begin(); it != s->end();) {
      if (shown.count(it->first)) {
        ++it;
      } else {
        freed.push_back(it->second);
        it = s->erase(it);
      }
    }
  } catch (const UserError&) {
    return;
  }
  for (auto& sl : freed) {
    if (!sl->poisoned()) {
      db::DbInner old = spare_db();
      try {
        auto l = sl->lock();
        try {
          l->c().exec("CHECKPOINT;");
        } catch (const std::exception&) {
        }
        std::swap(*l, old);
      } catch (const UserError&) {
      }
      // `old` (the workspace's database) closes here, with no lock held.
    }
    try {
      spare_slots.lock()->push_back(sl);
    } catch (const UserError&) {
    }
  }
}

DbRef AppState::slot() {
  try {
    auto p = spare_slots.lock();
    if (!p->empty()) {
      DbRef s = p->back();
      p->pop_back();
      return s;
    }
  } catch (const UserError&) {
  }
  return std::make_shared<Guarded<db::DbInner>>(spare_db());
}

void AppState::open_workspace(const std::string& file) {
  {
    std::lock_guard<std::recursive_mutex> serial(bind_mutex_);
    std::string id;
    {
      auto s = store.lock();
      id = s->current;
      for (const auto& w : s->workspaces)
        if (w.file == file) {
          id = w.id;
          break;
        }
    }
    std::string old;
    try {
      old = *main_ws.lock();
    } catch (const UserError&) {
    }
    if (id == old) {
      // The main window shows this file already: a second instance of it would
      // lose writes, so nothing is reopened.
      auto l = main_db_->lock();
      if (l->db_path && db::canonical_key(*l->db_path) == db::canonical_key(data_dir() / file)) return;
    }
    DbRef had;
    {
      auto s = slots.lock();
      auto it = s->find(id);
      if (it != s->end()) {
        had = it->second;
        s->erase(it);
      }
    }
    db::DbInner fresh = had ? spare_db() : open_db(file);
    if (had) {
      {
        auto l = had->lock();
        std::swap(*l, fresh);  // fresh now holds the workspace, the slot an empty database
      }
      try {
        spare_slots.lock()->push_back(had);
      } catch (const UserError&) {
      }
    }
    {
      auto l = main_db_->lock();
      std::swap(*l, fresh);  // fresh now holds the old main database
    }
    *main_ws.lock() = id;
    try {
      *open_failure_.lock() = std::nullopt;  // the failed workspace is no longer shown
    } catch (const UserError&) {
    }
    if (old != id && !windows_on(old).empty()) {
      DbRef park = slot();
      {
        auto l = park->lock();
        std::swap(*l, fresh);
      }
      (*slots.lock())[old] = park;
    }
    // fresh (the old main database, or the parking slot's empty one) closes here.
  }
  migrate_legacy_token();
}

std::string AppState::current_ws_name() {
  try {
    auto s = store.lock();
    std::string shown = here_ws_given(s->current);
    for (const auto& w : s->workspaces)
      if (w.id == shown) return w.name;
    return s->workspaces.empty() ? "Workspace" : s->workspaces.front().name;
  } catch (const UserError&) {
    return "Workspace";
  }
}

}  // namespace kelvra
