// PDF rendering against a stand-in shell: base names, paper, pruning, and each way a job ends (printed, failed, never reported, load failed).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <thread>

#include "dispatch/dispatcher.hpp"
#include "import_export/pdf_render.hpp"
#include "platform/opener/opener.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"
#include "support/temp_dir.hpp"
#include "util/error.hpp"

namespace {

namespace fs = std::filesystem;

// Answers on its own thread, as the main loop would, after the job has started waiting.
class FakeHost : public pdf::RenderHost, public dispatch::AppHandle {
 public:
  // With Never the window opens but the callback is dropped, so the job hears nothing about the
  // load and runs into its timeout.
  enum class Load { Ok, Fail, Never };
  // NoFile reports success without writing anything, so a job that relied on the report alone
  // would return a path with no file behind it.
  enum class Print { Finish, Fail, Never, NoFile };
  explicit FakeHost(fs::path cache) : cache_(std::move(cache)) {}
  ~FakeHost() override {
    // A std::thread destroyed while still joinable ends the process, and a print thread may still
    // be making its second report after the job has returned.
    for (auto& t : threads_) t.join();
  }
  fs::path cache_dir() override { return cache_; }
  bool window_exists(const std::string&) override { return open_; }
  void close_window(const std::string&) override {
    open_ = false;
    ++closed_;
  }
  pdf::Failure open_render_window(const std::string& label, const std::string& title, const std::string& url,
      std::function<void(bool)> loaded) override {
    // A window left open is a refusal here, so the job after a timed-out one must close it before
    // opening its own.
    if (open_) return std::string("a window labelled " + label + " exists");
    open_ = true;
    title_ = title;
    url_ = url;
    // The outcome is copied on the calling thread, so a test can change load for its next job
    // while this thread still runs.
    if (load != Load::Never) threads_.emplace_back([loaded, ok = load == Load::Ok] { loaded(ok); });
    return std::nullopt;
  }
  pdf::Failure print_to_file(
      const std::string&, const std::string& pdf_url, bool a4, std::function<void(bool)> done) override {
    a4_ = a4;
    if (print == Print::Never) return std::nullopt;
    std::string path = pdf_url.substr(7);  // plain test paths: file:// then the path
    threads_.emplace_back([done, path, p = print] {
      // The temporary stream closes at the end of this statement, so the bytes are in the file
      // before done reports.
      if (p == Print::Finish) std::ofstream(path) << "%PDF-1.4";
      done(p != Print::Fail);
      done(false);  // a later report never overrides the first
    });
    return std::nullopt;
  }
  void emit_all(const std::string&, const kelvra::Json&) override {}
  void emit_to(const std::string&, const std::string&, const kelvra::Json&) override {}

  Load load = Load::Ok;
  Print print = Print::Finish;
  fs::path cache_;
  bool open_ = false;
  int closed_ = 0;
  bool a4_ = false;
  std::string title_, url_;
  std::vector<std::thread> threads_;
};

// Returns the text of a UserError, or "" when f returns normally, so comparing with a sentence
// also fails if nothing was thrown. Other exceptions pass through to the test runner.
std::string sentence(const std::function<void()>& f) {
  try {
    f();
  } catch (const kelvra::UserError& e) {
    return e.what();
  }
  return "";
}

TEST(PdfNames, BaseNameAndPaper) {
  // Spaces, slashes and tabs turn into dashes, and dots and separators at the front go, so
  // "../../x" can't climb out of its folder. A name with nothing left becomes "document". In
  // "a...b" two dots give one dash and the third stays.
  const std::pair<std::string, std::string> names[] = {
      {"Invoice 2024/03", "Invoice-2024-03"},
      {"../../x", "x"},
      {". . .", "document"},
      {"", "document"},
      {"a...b", "a-.b"},
      {"\u00e4 \u65e5", "\u00e4-\u65e5"},
      {"q1_report.v2", "q1_report.v2"},
      {"tab\there", "tab-here"},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(pdf::base_name(in), out) << in;
  // The test is for the exact text "size: A4": a missing space or a small "a" doesn't count.
  EXPECT_TRUE(pdf::wants_a4("<style>@page { size: A4 }</style>"));
  EXPECT_FALSE(pdf::wants_a4("@page { size:A4 }"));
  EXPECT_FALSE(pdf::wants_a4("@page { size: a4 }"));
  // Slashes stay, while the space and the two UTF-8 bytes of the letter are percent-encoded.
  EXPECT_EQ(pdf::file_url("/tmp/a b/\u00e4.pdf"), "file:///tmp/a%20b/%C3%A4.pdf");
}

TEST(PdfRender, JobsEndAsTheirOutcomeSays) {
  testing_support::TempDir dir{"kelvra-pdf"};
  FakeHost host(dir.path / "cache");
  const fs::path root = dir.path / "cache" / "documents";
  fs::create_directories(root);
  // Zero-padded to 32 hex digits, so the names sort in the order of their numbers.
  auto old = [](int i) {
    char b[40];
    std::snprintf(b, sizeof b, "%032x", i);
    return std::string(b);
  };
  for (int i = 1; i <= 25; ++i) fs::create_directories(root / old(i));
  std::ofstream(root / "plain.txt") << "x";

  // "size: A4" in plain body text is enough to choose A4, as the page isn't parsed for a style
  // rule.
  fs::path made = pdf::render(host, "Invoice 7", "<p>size: A4</p>");
  EXPECT_EQ(made.filename(), "Invoice-7.pdf");
  EXPECT_TRUE(host.a4_);
  EXPECT_EQ(host.title_, "Preparing the document\u2026");
  EXPECT_EQ(host.url_, "file://" + (made.parent_path() / "Invoice-7.html").string());
  EXPECT_FALSE(fs::exists(made.parent_path() / "Invoice-7.html"));
  EXPECT_FALSE(host.open_);
  size_t folders = 0;
  for (const auto& e : fs::directory_iterator(root)) folders += e.is_directory();
  // Of the 25 old folders 20 stay and the new job adds one: 1 to 5 go, 6 to 25 remain. The plain
  // file is neither counted nor pruned.
  EXPECT_EQ(folders, 21u);
  EXPECT_FALSE(fs::exists(root / old(5)));
  EXPECT_TRUE(fs::exists(root / old(6)));
  EXPECT_TRUE(fs::exists(root / "plain.txt"));

  host.print = FakeHost::Print::Fail;
  EXPECT_EQ(sentence([&] { pdf::render(host, "f", "<p>x</p>"); }), "The document couldn't be rendered.");
  EXPECT_FALSE(host.open_);
  host.print = FakeHost::Print::NoFile;
  EXPECT_EQ(sentence([&] { pdf::render(host, "f", "<p>x</p>"); }), "The document couldn't be rendered.");
  host.load = FakeHost::Load::Fail;
  EXPECT_EQ(sentence([&] { pdf::render(host, "f", "<p>x</p>"); }), "The document couldn't be rendered.");

  // Nothing reported: the window stays, the staged page stays, the next job closes the window.
  ::setenv("KELVRA_PDF_TIMEOUT_MS", "300", 1);
  host.load = FakeHost::Load::Ok;
  host.print = FakeHost::Print::Never;
  EXPECT_EQ(sentence([&] { pdf::render(host, "slow", "<p>x</p>"); }), "The document took too long to render.");
  EXPECT_TRUE(host.open_);
  host.load = FakeHost::Load::Never;
  // The next job must close one window, the one left by the job before it, and leave its own open
  // when it times out too. Closing both would add two.
  const int closed = host.closed_;
  EXPECT_EQ(sentence([&] { pdf::render(host, "slow", "<p>x</p>"); }), "The document took too long to render.");
  EXPECT_EQ(host.closed_, closed + 1);
  ::unsetenv("KELVRA_PDF_TIMEOUT_MS");
  size_t staged = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) staged += e.path().filename() == "slow.html";
  // Both timed-out jobs staged their page under the same name, so two hits also show that they
  // used separate folders.
  EXPECT_EQ(staged, 2u);
}

TEST(PdfCommands, OpenerFailureAndSaveThroughTheDispatcher) {
  testing_support::TempDir dir{"kelvra-pdfcmd"};
  // Declared before the dispatcher, which holds a pointer to it, so it is destroyed after it.
  FakeHost host(dir.path / "cache");
  kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
  kelvra::AppState state(dir.path / "data");
  dispatch::Dispatcher disp(state, &host, 1);
  std::string opened;
  platform::set_opener_for_testing([&](const std::string& uri) {
    opened = uri;
    return false;
  });
  auto out = disp.call("make_pdf", {{"name", "View"}, {"html", "<p>x</p>"}});
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.text, "Couldn't open the PDF: no program could be started");
  EXPECT_EQ(opened.rfind("file://", 0), 0u);
  EXPECT_TRUE(fs::exists(opened.substr(7)));
  platform::set_opener_for_testing({});

  const fs::path target = dir.path / "Invoice 7.pdf";
  std::ofstream(target) << "old";
  out = disp.call("save_pdf", {{"path", target.string()}, {"html", "<p>x</p>"}});
  EXPECT_TRUE(out.ok) << out.text;
  std::ifstream in(target);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string head((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(head, "%PDF-1.4");
  out = disp.call("pdf_path", {{"name", "a"}, {"html", "<p>x</p>"}});
  auto again = disp.call("pdf_path", {{"name", "a"}, {"html", "<p>x</p>"}});
  EXPECT_TRUE(out.ok && again.ok);
  // The same name and page still give a new path, so a second job doesn't overwrite the PDF of the
  // first.
  EXPECT_NE(out.text, again.text);
}

}  // namespace
