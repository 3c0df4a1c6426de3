// What PDF output needs of the desktop shell: its cache folder and a hidden render window that prints to a file.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pdf {

using Failure = std::optional<std::string>;  // nullopt: done

// The GTK shell implements it; tests give a stand-in. Callbacks run on the
// shell's main thread and may come after the job stopped waiting.
class RenderHost {
 public:
  virtual ~RenderHost() = default;
  // The application's cache folder; throws kelvra::UserError with the shell's text.
  virtual std::filesystem::path cache_dir() = 0;
  virtual bool window_exists(const std::string& label) = 0;
  // Closes the window now, if it is open.
  virtual void close_window(const std::string& label) = 0;
  // Builds a never-shown window with no bridge and no scripts, limited by
  // the content policy, that loads `file_url` and nothing else; `loaded`
  // reports the end of that load (false when it failed).
  virtual Failure open_render_window(const std::string& label, const std::string& title, const std::string& file_url,
      std::function<void(bool ok)> loaded) = 0;
  // Hands the print of the window's page to "Print to File" to the main
  // thread and returns at once; `done` reports finished (true) or failed.
  virtual Failure print_to_file(
      const std::string& label, const std::string& pdf_url, bool a4, std::function<void(bool ok)> done) = 0;
  // True once the application is ending: a job stops waiting then.
  virtual bool closing() { return false; }
};

// The content policy of the render window: the document's own styles and
// inline images and fonts only, so nothing outside the staged file is read.
inline constexpr const char* kRenderPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:";

}  // namespace pdf
