// Bringing a workspace from a paired computer against the bare work it stands for. Two processes of this program,
// one in each network namespace (bench/lan_transfer.sh makes them):
//   bench_lan_transfer send ROWS KIND MY_ID PEER_ID KEY_HEX   the sending computer, its "Big" workspace, a bare server
//                                                            (KIND "big": short texts; "md5": 32 hex digits a cell)
//   bench_lan_transfer bring HOST PORT BARE_PORT MY_ID PEER_ID KEY_HEX ROUNDS
// Bare: COPY to Parquet (zstd) and SHA-256 on the sender; 4 MiB pieces sealed, POSTed on new connections, opened,
// appended and hashed; INSERT … read_parquet and CHECKPOINT on the receiver.
// Each round first changes the sender's workspace, so its first bring exports afresh; the second bring finds the
// workspace unchanged since its last copy.
#include <httplib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "duck/duck.hpp"
#include "lan/discovery.hpp"
#include "lan/pairing/crypto.hpp"
#include "lan/pairing/identity.hpp"
#include "lan/pairing/listener.hpp"
#include "lan/pairing/me.hpp"
#include "lan/transfer/bring.hpp"
#include "lan/transfer/hooks.hpp"
#include "lan/transfer/snapshot.hpp"
#include "lan/transfer/wire.hpp"
#include "platform/mdns/mdns.hpp"
#include "platform/http/client.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"
#include "util/utf8.hpp"

namespace {

using kelvra::Json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Fractional seconds on the steady clock, so a change of the system's time during a run can't bend
// a result.
double s_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
// Sorts its own copy, so the caller's list keeps the order of its rounds. An even count gives the
// upper of the two middle values: of 1, 2, 3, 4 it answers 3. An empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
// mkdtemp writes the chosen name over the X's, so the pattern must be a writable array; the answer
// is copied into a string before that array goes.
std::string temp_dir() {
  char t[] = "/tmp/kelvra-bench-lanx-XXXXXX";
  return ::mkdtemp(t);
}

// Both processes work this out from the same text, so the two ends agree on it without exchanging
// it.
const std::string kFp = lan::fingerprint("ana@example.com");

// One computer: its state on a temporary folder, recorded as findable, paired with the other.
std::unique_ptr<kelvra::AppState> device(const std::string& me, const std::string& peer, const std::string& key_hex) {
  // Comes before the AppState is made and before store_key below, so both meet this store and not
  // the machine's own.
  kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
  auto state = std::make_unique<kelvra::AppState>(temp_dir());
  fs::path folder = state->data_dir();
  // The id is written rather than generated, because the other process names this computer by the
  // same id on its command line.
  lan_pair::write_whole(folder / "lan-self.json", Json{{"id", me}}.dump());
  lan_pair::write_paired(folder, {{peer, "Peer", 1'700'000'000, "you"}});
  // Stands in for the pairing exchange: both processes must be given the same KEY_HEX, and each
  // files it under the other's id.
  lan_pair::store_key(peer, *lan_pair::unhex(key_hex));
  // Passes a raw pointer. Returning the unique_ptr moves the ownership, not the AppState, so the
  // pointer stays good for as long as the caller keeps the result.
  lan_send::keep_app(state.get(), nullptr);
  return state;
}

// Fills the workspace, starts the app's own listener on 8788, then serves the bare side on 9100
// until the process is stopped.
int send(
    int rows, const std::string& kind, const std::string& me, const std::string& peer, const std::string& key_hex) {
  auto state = device(me, peer, key_hex);
  std::string cols;
  // Row 7, column 2 becomes 'r7_c2', or with "md5" the hash of '72'. As there are ten columns,
  // range * 10 + c gives each cell a different number to hash. A KIND other than "md5" makes the
  // short texts.
  for (int c = 0; c < 10; ++c)
    cols += kind == "md5" ? ", md5(CAST(range * 10 + " + std::to_string(c) + " AS VARCHAR)) AS c" + std::to_string(c)
                          : ", 'r' || CAST(range AS VARCHAR) || '_c" + std::to_string(c) + "' AS c" + std::to_string(c);
  {
    // The lock lives in this block alone: the handlers below take it again for their own work.
    auto db = state->db_here()->lock();
    db->c().exec(
        "CREATE TABLE big AS SELECT range AS id" + cols + " FROM range(" + std::to_string(rows) + "); CHECKPOINT;");
  }
  // The id that the receiving process needs as its last argument; it's printed once the handlers
  // are ready.
  std::string ws = state->store.lock()->workspaces.at(0).id;
  auto r = lan_pair::serve(8788, me, "Sender", kFp, state->data_dir());
  if (std::holds_alternative<std::string>(r)) return std::fprintf(stderr, "%s\n", std::get<std::string>(r).c_str()), 1;
  // The bare sender: one COPY and hash, then sealed pieces of that file.
  auto key = *lan_pair::unhex(key_hex);
  fs::path bare = state->data_dir() / "bare.parquet";
  httplib::Server s;
  // Answers when the file is written and hashed, so the caller's clock round this one request
  // covers the whole preparation.
  s.Post("/export", [&](const httplib::Request&, httplib::Response& res) {
    auto t = Clock::now();
    {
      // Released before the hashing, which reads the finished file and needs no database.
      auto db = state->db_here()->lock();
      db->c().exec("COPY (SELECT * FROM big) TO " + db::sql_str(kelvra::path_text(bare)) +
                   " (FORMAT parquet, COMPRESSION zstd);");
    }
    auto sh = lan_send::size_and_hash(bare);
    res.set_content(Json{{"size", sh.size}, {"sha", sh.sha256}, {"s", s_since(t)}}.dump(), "application/json");
  });
  // A write to the workspace: its next copy is a new export.
  int touches = 0;
  s.Post("/touch", [&](const httplib::Request&, httplib::Response& res) {
    // The counter makes each write store a new value: "1", then "2".
    state->db_here()->lock()->set_kv("bench_touch", std::to_string(++touches));
    res.set_content("{}", "application/json");
  });
  // One piece from byte `off`. The last is cut to what was read: a 10 MiB file in 4 MiB pieces is
  // asked for at 0, 4 and 8 MiB and ends with a piece of 2 MiB.
  s.Post("/piece", [&](const httplib::Request& req, httplib::Response& res) {
    uint64_t off = std::stoull(req.get_param_value("off"));
    std::ifstream f(bare, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(off));
    std::string b(lan_send::kPieceBytes, '\0');
    f.read(b.data(), static_cast<std::streamsize>(b.size()));
    b.resize(static_cast<size_t>(f.gcount()));
    // A new nonce for each piece, sent in front of the sealed bytes because the receiver needs it
    // to open them. "bare" must be the same text on both ends, and the "B" is one leading byte
    // that the receiver skips.
    lan_send::Nonce n = lan_pair::random_array<12>();
    std::string out(reinterpret_cast<const char*>(n.data()), 12);
    out += lan_send::seal(key, n, "bare", "B" + b);
    res.set_content(out, "application/octet-stream");
  });
  std::printf("ws %s\n", ws.c_str());
  // Without the flush the line could wait in the buffer of a redirected stdout, as listen below
  // doesn't return while serving.
  std::fflush(stdout);
  s.listen("0.0.0.0", 9100);
  return 0;
}

// Seconds. The three parts follow one another and add up to the total.
struct Times {
  double total = 0, prepare = 0, pieces = 0, rebuild = 0;
};

// Watches the job list from outside every 2 ms, so each mark can be late by about one such wait.
Times bring_once(const std::string& peer, const std::string& ws) {
  // Jobs of earlier rounds stay in the list; the newest is looked at once the list is longer than
  // this.
  size_t before = lan_send::jobs_now().size();
  auto t = Clock::now();
  lan_send::bring(peer, {{ws, "Big"}});
  Times out;
  while (true) {
    auto jobs = lan_send::jobs_now();
    if (jobs.size() > before) {
      const auto& j = jobs.back();
      // Zero means "not seen yet", so each mark is set once: the first when the job's size is
      // known, the second when its bytes are all there.
      if (out.prepare == 0 && j.total > 0) out.prepare = s_since(t);
      if (out.pieces == 0 && j.total > 0 && j.done >= j.total) out.pieces = s_since(t);
      if (j.phase == "failed") {
        std::fprintf(stderr, "bring failed: %s\n", j.error.c_str());
        std::exit(1);
      }
      if (j.phase == "arrived") break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  out.total = s_since(t);
  // At this point `pieces` still counts from the start, so the rebuild must be taken first. With
  // total 5, prepare 1 and pieces 4, the rebuild is 1 and the pieces then become 3.
  out.rebuild = out.total - out.pieces;
  out.pieces -= out.prepare;
  return out;
}

// The same stages as bring_once, one after another on this thread, with the key already at hand.
Times bare_once(kelvra::AppState& state, const std::string& base, const lan_pair::Bytes32& key) {
  Times out;
  auto t = Clock::now();
  http::Options o;
  o.no_proxy = true;
  // Ten minutes, because the export sends its answer after the whole COPY and hash. The body limit
  // leaves 1024 bytes over a piece for the nonce, the leading byte and the seal.
  o.timeout_ms = 600000;
  o.max_body = lan_send::kPieceBytes + 1024;
  auto ex = http::Client(o).send(http::Request::raw("POST", base + "/export", "application/json", "{}")).json();
  uint64_t size = (*ex)["size"];
  out.prepare = s_since(t);
  fs::path dir = temp_dir();
  fs::create_directories(dir / "t");
  fs::path file = dir / "t" / "0.parquet";
  std::ofstream f(file, std::ios::binary);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr);
  // Moves on by the bytes opened, not by a fixed step, so a short last piece ends the loop exactly
  // at `size`.
  for (uint64_t off = 0; off < size;) {
    auto r = http::Client(o).send(
        http::Request::raw("POST", base + "/piece?off=" + std::to_string(off), "application/octet-stream", ""));
    lan_send::Nonce n;
    std::copy(r.body.begin(), r.body.begin() + 12, n.begin());
    auto plain = lan_send::open(key, n, std::string_view(r.body).substr(12), "bare");
    // The file and the hash both get the piece without its leading byte.
    f.write(plain->data() + 1, static_cast<std::streamsize>(plain->size() - 1));
    EVP_DigestUpdate(md.get(), plain->data() + 1, plain->size() - 1);
    off += plain->size() - 1;
  }
  // Closed before read_parquet opens it, so bytes still buffered here reach the file.
  f.close();
  unsigned char d[32];
  unsigned int dn = 0;
  EVP_DigestFinal_ex(md.get(), d, &dn);
  out.pieces = s_since(t) - out.prepare;
  {
    // The block closes the connection and the database before the total is read and before their
    // folder is removed.
    duck::Database db(kelvra::path_text(dir / "db"));
    duck::Connection c(db);
    // LIMIT 0 takes the column names and types from the file without its rows; the next statement
    // brings those.
    c.exec("CREATE TABLE big AS SELECT * FROM read_parquet(" + db::sql_str(kelvra::path_text(file)) + ") LIMIT 0;");
    c.exec("INSERT INTO big SELECT * FROM read_parquet(" + db::sql_str(kelvra::path_text(file)) + "); CHECKPOINT;");
  }
  out.total = s_since(t);
  out.rebuild = out.total - out.pieces - out.prepare;
  fs::remove_all(dir);
  (void)state;
  return out;
}

int bring(const std::string& host, int port, int bare_port, const std::string& me, const std::string& peer,
    const std::string& key_hex, int rounds, const std::string& ws) {
  auto state = device(me, peer, key_hex);
  *lan_pair::ME().lock() = lan_pair::Me{me, "Receiver", kFp, state->data_dir()};
  // An announcement made by hand, so the run needs no multicast between the namespaces. Its id
  // must be the peer's, and its port that of the app's listener, not the bare server's.
  mdns::Event e;
  e.kind = mdns::Event::Kind::Resolved;
  e.type = lan::kServiceType;
  e.full_name = "Sender-x._kelvra._tcp.local.";
  e.host = "sender.local.";
  e.addresses = {host};
  e.port = static_cast<uint16_t>(port);
  e.txt = {{"fp", kFp}, {"id", peer}, {"ver", "1.12.0"}, {"auto", "0"}, {"name", "Sender"}};
  auto key = *lan_pair::unhex(key_hex);
  std::string base = "http://" + host + ":" + std::to_string(bare_port);
  std::vector<double> tt, tp, tpi, tr, bt, bp, bpi, br;
  http::Options touch_o;
  touch_o.no_proxy = true;
  for (int i = 0; i < rounds; ++i) {
    http::Client(touch_o).send(http::Request::raw("POST", base + "/touch", "application/json", "{}"));
    // As when a workspace edited a while ago is brought: a database written within the last second isn't kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    lan::on_event(e, kFp, "Receiver-own");  // heard just now, every round
    // A first bring each round: earlier copies would be reused, so they go.
    fs::remove(state->data_dir() / "lan-origins.json");
    // Both sides run within one round, so a slow spell of the machine tends to fall on both.
    Times a = bring_once(peer, ws);
    Times b = bare_once(*state, base, key);
    tt.push_back(a.total), tp.push_back(a.prepare), tpi.push_back(a.pieces), tr.push_back(a.rebuild);
    bt.push_back(b.total), bp.push_back(b.prepare), bpi.push_back(b.pieces), br.push_back(b.rebuild);
  }
  // Once more with the last copy kept: its unchanged files are copied here instead of fetched.
  std::string last = lan_send::jobs_now().back().arrived;
  lan::on_event(e, kFp, "Receiver-own");
  // `last` had to be read before this call, which adds a job of its own at the back of the list.
  Times again = bring_once(peer, ws);
  auto job = lan_send::jobs_now().back();
  auto t = Clock::now();
  fs::path seed = temp_dir();
  // A yardstick for the second bring: exporting the copy that arrived, hashing its files and
  // building a database from them, all on this computer.
  auto [ref, files] = db::lan_export_ws(*state, last, seed);
  for (const auto& f : files) lan_send::size_and_hash(f.second);
  {
    duck::Database db(kelvra::path_text(seed / "db"));
    duck::Connection c(db);
    // Only names starting with "t/" become tables, named by what follows: "t/x" gives x.
    for (const auto& f : files)
      if (f.first.rfind("t/", 0) == 0)
        c.exec("CREATE TABLE " + db::qident(f.first.substr(2)) + " AS SELECT * FROM read_parquet(" +
               db::sql_str(kelvra::path_text(f.second)) + "); ");
    c.exec("CHECKPOINT;");
  }
  double seed_s = s_since(t);
  fs::remove_all(seed);
  std::printf(
      "second bring: %.2f s (prepare %.2f, seeds and pieces %.2f, rebuild and install %.2f), %llu of %llu bytes "
      "reused; seed export and rebuild: %.2f s; ratio %.2f\n",
      again.total, again.prepare, again.pieces, again.rebuild, static_cast<unsigned long long>(job.reused),
      static_cast<unsigned long long>(job.total), seed_s, again.total / seed_s);
  // Each median is taken on its own, so the parts printed needn't add up to the total.
  std::printf("lan_x_bring until arrived: %.2f s (prepare %.2f, pieces %.2f, rebuild and install %.2f)\n", median(tt),
      median(tp), median(tpi), median(tr));
  std::printf("bare work:                 %.2f s (export and hash %.2f, pieces %.2f, rebuild %.2f)\n", median(bt),
      median(bp), median(bpi), median(br));
  std::printf("ratio %.2f (target <= 1.3; medians of %d interleaved rounds)\n", median(tt) / median(bt), rounds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  // argc counts the program and the mode too: 5 arguments after "send" make 7, and 8 after "bring"
  // make 10. Wrong usage ends with 2, a failed run with 1.
  if (mode == "send" && argc == 7) return send(std::atoi(argv[2]), argv[3], argv[4], argv[5], argv[6]);
  if (mode == "bring" && argc == 10)
    return bring(
        argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5], argv[6], argv[7], std::atoi(argv[8]), argv[9]);
  std::fprintf(stderr,
      "usage: bench_lan_transfer send ROWS KIND MY_ID PEER_ID KEY | bring HOST PORT BARE_PORT MY_ID PEER_ID KEY ROUNDS WS\n");
  return 2;
}
