// The PDF commands: render and open, render and answer the path, render and copy to the user's file.
#include <cerrno>
#include <cstring>
#include <fstream>

#include "dispatch/command.hpp"
#include "import_export/pdf_render.hpp"
#include "import_export/sibling_file.hpp"
#include "platform/opener/opener.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"

namespace pdf {

namespace fs = std::filesystem;
using kelvra::Json;
using kelvra::UserError;

namespace {

// Offers PDF output as three commands that share one path: host_of finds the render host, render
// turns the HTML into a PDF in the cache, and the command then opens it, answers its path or
// copies it to the user's target. Failures surface as UserError sentences.
RenderHost& host_of(dispatch::Call& c) {
  auto* h = dynamic_cast<RenderHost*>(c.app);
  if (!h) throw UserError("This needs Kelvra's window.");
  return *h;
}

// The target's stem: up to its last full stop (a leading one doesn't count).
std::string stem_for(const std::string& given) {
  // Trailing slashes go first, because filename() of "out/" is empty; a lone "/" stays and ends up
  // as "document".
  std::string p = given;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::string last = fs::path(p).filename().native();
  if (last.empty() || last == "." || last == "..") return "document";
  return kelvra::lossy_utf8(fs::path(last).stem().native());
}

// Writes to a sibling of the target and commits only after a complete copy, so an earlier failure
// never reaches commit.
void copy_to(const fs::path& from, const fs::path& to) {
  try {
    db::SiblingFile out(to);
    {
      // The inner block closes both streams before the commit below.
      std::ifstream in(from, std::ios::binary);
      std::ofstream o(out.path(), std::ios::binary | std::ios::trunc);
      // errno may be 0 when a stream fails, and its text would then read as success, so EIO stands
      // in.
      if (!in || !o) throw UserError(std::strerror(errno ? errno : EIO));
      o << in.rdbuf();
      // Forces buffered bytes out now, so a full disk shows in the next check rather than being
      // lost in the destructor.
      o.flush();
      if (!o) throw UserError(std::strerror(errno ? errno : EIO));
    }
    out.commit();
  } catch (const std::exception& e) {
    throw UserError(std::string("Couldn't save the PDF: ") + e.what());
  }
}

const dispatch::Register r_make_pdf{{.name = "make_pdf",
    .kind = dispatch::Kind::Async,
    .params = {dispatch::arg<std::string>("name"), dispatch::arg<std::string>("html")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      fs::path out = render(host_of(c), c.args.get<std::string>("name"), c.args.get<std::string>("html"));
      // A returned value is the reason for failure; an empty one means the PDF was opened.
      if (auto why = platform::open_uri_why(file_url(out))) throw UserError("Couldn't open the PDF: " + *why);
      return kelvra::path_text(out);
    }}};

const dispatch::Register r_pdf_path{{.name = "pdf_path",
    .kind = dispatch::Kind::Async,
    .params = {dispatch::arg<std::string>("name"), dispatch::arg<std::string>("html")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      return kelvra::path_text(render(host_of(c), c.args.get<std::string>("name"), c.args.get<std::string>("html")));
    }}};

const dispatch::Register r_save_pdf{{.name = "save_pdf",
    .kind = dispatch::Kind::Async,
    .params = {dispatch::arg<std::string>("path"), dispatch::arg<std::string>("html")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      const std::string& target = c.args.get<std::string>("path");
      // The target only lends its stem to the cached PDF, which stays in the cache after the copy.
      fs::path made = render(host_of(c), stem_for(target), c.args.get<std::string>("html"));
      copy_to(made, fs::path(target));
      return nullptr;
    }}};

}  // namespace

}  // namespace pdf
