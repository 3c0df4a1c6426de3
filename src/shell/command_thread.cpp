// The thread that runs the long file and version commands, so the windows keep drawing meanwhile.
#include "shell/command_thread.hpp"

#include <set>

namespace shell {

bool runs_off_main(const std::string& command) {
  static const std::set<std::string> kLong = {
      "backup_desk",
      "backup_workspace_xlsx",
      "restore_backup",
      "open_project",
      "save_project",
      "import_file",
      "import_workbook",
      "import_csv",
      "export_xlsx",
      "export_csv",
      "oauth_login",
      "vcs_commit",
      "vcs_restore",
      "vcs_switch_branch",
      "vcs_create_branch",
      // They wait on the own server, which may be slow or send a long answer.
      "sync_server_access",
      "sync_server_activity",
      "sync_server_code",
      "sync_server_cancel_code",
      "sync_server_remove",
      // They read every row of a table: the windows keep drawing, and taking keys, meanwhile.
      "count_rows",
      "column_stats",
      "key_sums",
      "count_each",
      "latest_by_key",
      "taxes_worksheet",
      "taxes_watch",
      "ledger_detail_csv",
  };
  return kLong.count(command) != 0;
}

CommandThread::CommandThread() : thread_([this] { run(); }) {}

CommandThread::~CommandThread() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> g(m_);
    stop_ = true;
    dropped.swap(jobs_);
  }
  cv_.notify_all();
  thread_.join();
}

void CommandThread::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> g(m_);
    if (stop_) return;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

bool CommandThread::busy() const {
  std::lock_guard<std::mutex> g(m_);
  return running_ > 0 || !jobs_.empty();
}

void CommandThread::run() {
  std::unique_lock<std::mutex> lk(m_);
  for (;;) {
    cv_.wait(lk, [this] { return stop_ || !jobs_.empty(); });
    if (stop_) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    ++running_;
    lk.unlock();
    job();
    job = nullptr;  // its captures go before the next job starts
    lk.lock();
    --running_;
  }
}

}  // namespace shell
