// The loopback paired device of the transfer tests.
#include "fakes/lan_peer/lan_peer.hpp"

#include <httplib.h>

#include "lan/transfer/wire.hpp"
#include "util/base64.hpp"

namespace lan_fake {

namespace {

// Runs an HTTP server on a loopback port whose one route, POST /x, plays the far end of a paired
// link. A request is parsed, decoded, opened with the shared key, logged and handed to the current
// script, whose answer goes out raw, replayed or sealed. The script, the request log and the last
// sealed body are shared by the server's threads and the test, so m_ guards them. serve_copy is a
// ready-made script that answers from a Copy.
std::string sha_hex(const std::string& bytes) { return lan_pair::hex(lan_pair::sha256(bytes)); }

}  // namespace

LanPeer::LanPeer(std::string id, lan_pair::Bytes32 key) : id_(std::move(id)), key_(key) {
  server_ = std::make_unique<httplib::Server>();
  script_ = [](const Json&) { return Answer{200, "J{\"ok\":false,\"error\":\"not scripted\"}"}; };
  server_->Post("/x", [this](const httplib::Request& req, httplib::Response& res) {
    Json env = Json::parse(req.body, nullptr, false);
    // A missing from reads as null here and becomes an empty sender. is_object comes first because
    // indexing an array or a number by key throws.
    std::string from = env.is_object() && env["from"].is_string() ? env["from"].get<std::string>() : "";
    std::string n, c;
    // value() throws on an envelope that isn't an object; the catch leaves n empty, so the request
    // ends as a 403 below.
    try {
      n = kelvra::unbase64(env.value("n", ""));
      c = kelvra::unbase64(env.value("c", ""));
    } catch (const std::exception&) {
    }
    lan_send::Nonce nonce{};
    std::optional<std::string> plain;
    // The nonce array holds 12 bytes, so another length skips the copy and leaves plain empty.
    if (n.size() == 12) {
      std::copy(n.begin(), n.end(), nonce.begin());
      plain = lan_send::open(key_, nonce, c, lan_send::request_aad(from, id_));
    }
    if (!plain) {
      res.status = 403;
      res.set_content(
          "{\"ok\":false,\"error\":\"That request didn't open with the pairing key.\"}", "application/json");
      return;
    }
    Json request = Json::parse(*plain, nullptr, false);
    std::function<Answer(const Json&)> f;
    {
      // The script is copied under the lock and run after it is released, so a script may call
      // requests() or script() without a deadlock.
      std::lock_guard<std::mutex> g(m_);
      requests_.push_back(request);
      f = script_;
    }
    Answer a = f(request);
    res.status = a.status;
    if (a.raw) {
      res.set_content(a.plain, "text/html");
      return;
    }
    std::lock_guard<std::mutex> g(m_);
    // A replay leaves last_ as it is, still bound to the earlier request's nonce, so repeated
    // replays send the same bytes.
    if (a.replay) {
      res.set_content(last_, "application/octet-stream");
      return;
    }
    lan_send::Nonce an = lan_pair::random_array<12>();
    // The body is the 12-byte nonce followed by the sealed text.
    std::string body(reinterpret_cast<const char*>(an.data()), an.size());
    body += lan_send::seal(key_, an, lan_send::answer_aad(nonce), a.plain);
    last_ = body;
    res.set_content(body, "application/octet-stream");
  });
  port_ = static_cast<uint16_t>(server_->bind_to_any_port("127.0.0.1"));
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LanPeer::~LanPeer() {
  // stop() makes the listening thread return; joining before that would hang.
  server_->stop();
  thread_.join();
}

void LanPeer::script(std::function<Answer(const Json&)> f) {
  std::lock_guard<std::mutex> g(m_);
  script_ = std::move(f);
}

std::vector<Json> LanPeer::requests() {
  std::lock_guard<std::mutex> g(m_);
  return requests_;
}

void LanPeer::serve_copy(Copy copy) {
  // Shared, so the copy of the script made for each request doesn't duplicate the file bytes.
  auto c = std::make_shared<Copy>(std::move(copy));
  std::string id = id_;
  script([c, id](const Json& r) -> Answer {
    std::string op = r.value("op", "");
    if (op == "prepare") {
      Json files = Json::array();
      for (const auto& [path, bytes] : c->files) {
        auto listed = c->listed_sha.find(path);
        files.push_back(Json{{"path", path}, {"size", bytes.size()},
            {"sha", listed != c->listed_sha.end() ? listed->second : sha_hex(bytes)}});
      }
      Json root{{"device", c->root_device.empty() ? id : c->root_device},
          {"ws", c->root_ws.empty() ? r.value("ws", "") : c->root_ws}};
      return {200, lan_send::json(Json{{"ok", true}, {"tid", "0123456789abcdef01234567"}, {"name", c->name},
                       {"files", files}, {"root", root}})};
    }
    if (op == "piece") {
      for (const auto& [path, bytes] : c->files)
        if (path == r.value("path", "")) {
          // At or past the end the answer is a bare "B"; substr would throw on an offset beyond
          // the size.
          uint64_t off = r.value("off", uint64_t{0});
          return {200, "B" + (off < bytes.size() ? bytes.substr(off, lan_send::kPieceBytes) : std::string())};
        }
      return {200, lan_send::json(Json{{"ok", false}, {"error", "No such file in that copy."}})};
    }
    if (op == "done") return {200, lan_send::json(Json{{"ok", true}})};
    return {200, lan_send::json(Json{{"ok", false}, {"error", "Not something this device does."}})};
  });
}

}  // namespace lan_fake
