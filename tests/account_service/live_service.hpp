// The real kelvra-account-service as a child process on a temporary state
// folder and a free loopback port, its administration commands, and raw
// HTTPS requests to it.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

extern char** environ;

namespace svctest {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Ran {
  int code = -1;
  std::string out, err;
};

// Runs the service's program to its end with `input` on standard input.
inline Ran run_program(const std::vector<std::string>& args, const std::string& input, const fs::path& scratch) {
  fs::path in = scratch / "stdin", out = scratch / "stdout", err = scratch / "stderr";
  std::ofstream(in, std::ios::binary) << input;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  std::vector<std::string> all = {KELVRA_ACCOUNT_SERVICE_BIN};
  all.insert(all.end(), args.begin(), args.end());
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Ran r;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

// A TLS connection to the service from a chosen loopback address (all of
// 127/8 reaches this computer), so one test can be many clients.
class RawTls {
 public:
  RawTls(const std::string& source, int port) {
    // A write to a connection the service closed fails instead of ending the test.
    ::signal(SIGPIPE, SIG_IGN);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
      return;
    ctx_ = SSL_CTX_new(TLS_client_method());
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    ok_ = SSL_connect(ssl_) == 1;
  }
  ~RawTls() {
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
    if (fd_ >= 0) ::close(fd_);
  }
  RawTls(const RawTls&) = delete;
  RawTls& operator=(const RawTls&) = delete;

  bool connected() const { return ok_; }
  bool send(std::string_view bytes) {
    return ok_ && SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
  }
  // Everything until the service closes the connection.
  std::string read_all() {
    std::string out;
    char buf[4096];
    int n = 0;
    while (ok_ && (n = SSL_read(ssl_, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }

 private:
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool ok_ = false;
};

inline std::string post_text(const std::string& path, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

struct RawAnswer {
  int status = 0;  // 0: no answer
  std::string body;
};

// One POST from `source`, sent whole.
inline RawAnswer post_from(const std::string& source, int port, const std::string& path, const std::string& body) {
  RawTls c(source, port);
  RawAnswer a;
  if (!c.send(post_text(path, body))) return a;
  std::string got = c.read_all();
  if (got.rfind("HTTP/1.1 ", 0) != 0) return a;
  a.status = std::atoi(got.c_str() + 9);
  if (auto end = got.find("\r\n\r\n"); end != std::string::npos) a.body = got.substr(end + 4);
  return a;
}

class LiveService {
 public:
  explicit LiveService(fs::path data, std::string listen = "127.0.0.1:0")
      : data_(std::move(data)), listen_(std::move(listen)) {}
  ~LiveService() { stop(); }

  // Starts the service and waits for its address; false (with the reason in
  // log()) when it refused to start.
  bool start() {
    fs::path out = scratch_.path / "serve.out";
    log_file_ = scratch_.path / ("serve-" + std::to_string(++starts_) + ".err");
    std::ofstream(out).close();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, log_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all = {KELVRA_ACCOUNT_SERVICE_BIN, "serve", "--data", data_.string(), "--listen", listen_};
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    // Generous: the first start makes a key, and CI machines are busy.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string text = slurp(out);
      if (auto nl = text.find('\n'); nl != std::string::npos) {
        base_ = text.substr(0, nl);
        // A restart comes back on the same port, as clients were told.
        if (listen_.size() > 2 && listen_.compare(listen_.size() - 2, 2, ":0") == 0)
          listen_ = listen_.substr(0, listen_.size() - 1) + std::to_string(port());
        return true;
      }
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = 0;
        code_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int st = 0;
      waitpid(pid_, &st, 0);
      pid_ = 0;
    }
  }
  // A service that takes connections and never answers them.
  void freeze() {
    if (pid_ > 0) kill(pid_, SIGSTOP);
  }
  void thaw() {
    if (pid_ > 0) kill(pid_, SIGCONT);
  }
  void restart() {
    stop();
    ASSERT_TRUE(start()) << log();
  }

  Ran admin(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> all = args;
    all.push_back("--data");
    all.push_back(data_.string());
    return run_program(all, input, scratch_.path);
  }

  const std::string& base() const { return base_; }
  int port() const { return std::stoi(base_.substr(base_.rfind(':') + 1)); }
  int exit_code() const { return code_; }
  fs::path cert_file() const { return data_ / "cert.pem"; }
  const fs::path& data() const { return data_; }
  // Everything the service wrote to standard error, over all its starts.
  std::string log() const {
    std::string all;
    for (int i = 1; i <= starts_; ++i) all += slurp(scratch_.path / ("serve-" + std::to_string(i) + ".err"));
    return all;
  }

  // A client that trusts only the service's own certificate.
  std::unique_ptr<httplib::SSLClient> client() const {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port());
    c->set_ca_cert_path(cert_file().c_str());
    c->enable_server_certificate_verification(true);
    c->set_connection_timeout(30);
    c->set_read_timeout(30);
    return c;
  }

 private:
  fs::path data_;
  std::string listen_;
  testing_support::TempDir scratch_{"kelvra-svc-run"};
  fs::path log_file_;
  pid_t pid_ = 0;
  int code_ = -1;
  int starts_ = 0;
  std::string base_;
};

}  // namespace svctest
