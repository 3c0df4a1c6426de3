// The two streaming passes over a project file: a document of any size costs
// memory for its outline and one chunk of rows, never for the whole text.
#include "import_export/project_read.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ext/stdio_filebuf.h>
#include <iterator>
#include <set>

#include "util/error.hpp"

namespace db {

using kelvra::Json;

namespace {

// A table of 45,000 short rows is handed over as 20,000, 20,000 and 5,000.
constexpr size_t kChunkRows = 20000;
// 32 MiB of cell text, for tables of long texts. Both limits are tested after a whole row, so a
// chunk can pass this one by up to its last row.
constexpr size_t kChunkBytes = size_t{32} << 20;

struct Unreadable {};

// Where a value sits in the document, so each pass keeps only what it wants.
enum class Role { Top, Datasets, Table, Rows, Row, Capture, Skip };

// Settings, columns and segments are small: they are kept as documents.
enum class Target { None, Settings, Columns, Segments, Name, Format, Flag };

// Each open container has a frame on `frames_`, and a new value's role follows from its parent's
// frame. Both passes route values alike, so a table has the same index in each; the first fills
// the outline, the second only gathers rows. A handler returning false stops the parse.
class ProjectSax {
 public:
  ProjectSax(ProjectOutline& outline, bool rows_pass, const ProjectRows* take)
      : out_(outline), rows_pass_(rows_pass), take_(take) {}

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool v) { return scalar(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return scalar(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return scalar(Json(v)); }
  bool binary(Json::binary_t&) { return scalar(Json(nullptr)); }
  bool string(std::string& v) {
    // Cells skip `scalar`, so no Json is built for them. The first pass only counts them.
    if (!frames_.empty() && frames_.back().role == Role::Row) {
      ++row_width_;
      if (rows_pass_ && keeping()) {
        chunk_bytes_ += v.size();
        row_.push_back(std::move(v));
      }
      return true;
    }
    return scalar(Json(std::move(v)));
  }
  bool key(std::string& k) {
    Frame& f = frames_.back();
    // The strict reader refuses a key given twice in one object; so does this pass.
    if (!rows_pass_ && !f.keys.insert(k).second) return false;
    f.key = std::move(k);
    return true;
  }
  bool start_object(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  // The parser's own message is dropped; `parse` throws the user's sentence instead.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  // Hands over what is left of the last table's rows.
  void flush() {
    // The callback gets the chunk by reference and may move from it; the clear below makes it
    // usable again either way.
    if (!chunk_.empty() && table_ < out_.tables.size()) (*take_)(table_, chunk_);
    chunk_.clear();
    chunk_bytes_ = 0;
  }

 private:
  struct Frame {
    Role role;
    bool object;
    std::set<std::string> keys;
    std::string key;
  };

  bool keeping() const { return table_ < out_.tables.size() && out_.tables[table_].rows_ok; }

  // The role and target of the value about to begin, from its parent.
  Role role_of_next(bool container, bool object, Target& target) {
    target = Target::None;
    if (frames_.empty()) {
      out_.object = object;
      // With a top value that isn't an object, everything beneath is skipped too, and
      // `out_.object` stays false.
      return object ? Role::Top : Role::Skip;
    }
    const Frame& p = frames_.back();
    switch (p.role) {
      case Role::Top:
        if (p.key == "datasets") {
          if (container && !object) {
            out_.datasets = true;
            return Role::Datasets;
          }
          return Role::Skip;
        }
        if (p.key == "format") target = Target::Format;
        if (p.key == "settings") target = Target::Settings;
        return target == Target::None ? Role::Skip : Role::Capture;
      case Role::Datasets:
        // The rows pass starts at SIZE_MAX, so the first step wraps to 0. Elements that aren't
        // objects count as well: in [table, 5, table] the second table is 2 in both passes.
        table_ = rows_pass_ ? table_ + 1 : out_.tables.size();
        if (!rows_pass_) out_.tables.emplace_back().object = object;
        return object ? Role::Table : Role::Skip;
      case Role::Table:
        // A "rows" that isn't a list is skipped without clearing `rows_ok`, so that table reads as
        // one with no rows.
        if (p.key == "rows") return container && !object ? Role::Rows : Role::Skip;
        if (p.key == "name") target = Target::Name;
        if (p.key == "columns") target = Target::Columns;
        if (p.key == "segments") target = Target::Segments;
        if (p.key == "first_row_is_header") target = Target::Flag;
        return target == Target::None ? Role::Skip : Role::Capture;
      case Role::Rows:
        if (container && !object) return Role::Row;
        broken_rows();
        return Role::Skip;
      case Role::Row:
        // Texts were taken in `string`, so whatever gets here is a number, boolean, null or
        // container.
        broken_rows();  // a cell that isn't a text
        return Role::Skip;
      // Values nested in a kept document have no target of their own; `root_target_` remembers
      // where the whole belongs.
      case Role::Capture: return Role::Capture;
      case Role::Skip: return Role::Skip;
    }
    return Role::Skip;
  }

  void broken_rows() {
    // The rows pass only consults this verdict, which was copied in before it began.
    if (!rows_pass_ && table_ < out_.tables.size()) out_.tables[table_].rows_ok = false;
  }

  bool scalar(Json v) {
    Target target;
    const Role role = role_of_next(false, false, target);
    if (role == Role::Capture && !rows_pass_) {
      // With nothing open the scalar is itself the kept value, as in "name": "A"; otherwise it
      // belongs inside the open document.
      if (capture_.empty()) land(target, std::move(v));
      else put(std::move(v));
    }
    return true;
  }

  bool open(bool object) {
    Target target;
    const Role role = role_of_next(true, object, target);
    if (role == Role::Capture && !rows_pass_) {
      Json fresh = object ? Json::object() : Json::array();
      if (capture_.empty()) {
        root_ = std::move(fresh);
        root_target_ = target;
        capture_.push_back(&root_);
      } else {
        // The pointer stays good while the child is open: its parent gains no further element
        // until the child is closed and popped.
        capture_.push_back(put(std::move(fresh)));
      }
    }
    if (role == Role::Row) {
      row_width_ = 0;
      row_.clear();
    }
    // Pushed only after `put`, which needs the parent's key from the top frame.
    frames_.push_back(Frame{role, object, {}, {}});
    return true;
  }

  bool close() {
    const Role role = frames_.back().role;
    frames_.pop_back();
    if (role == Role::Capture && !rows_pass_) {
      capture_.pop_back();
      if (capture_.empty()) land(root_target_, std::move(root_));
    }
    if (role == Role::Row) {
      if (!rows_pass_ && table_ < out_.tables.size())
        out_.tables[table_].width = std::max(out_.tables[table_].width, row_width_);
      if (rows_pass_ && keeping()) {
        chunk_.push_back(std::move(row_));
        row_.clear();
        if (chunk_.size() >= kChunkRows || chunk_bytes_ >= kChunkBytes) flush();
      }
    }
    // Flushing as the list ends keeps a chunk from mixing two tables' rows. An empty list leaves
    // nothing to hand over, so the callback isn't called.
    if (role == Role::Rows && rows_pass_) flush();
    return true;
  }

  // A value inside the kept document, under its parent's key when that is an object.
  Json* put(Json v) {
    Json& parent = *capture_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    Json& slot = parent[frames_.back().key];
    slot = std::move(v);
    return &slot;
  }

  // A name, format or flag of the wrong type leaves the default, so "name": 5 stays "Untitled".
  // Settings, columns and segments land whatever their type, so users of the outline must check
  // it.
  void land(Target target, Json v) {
    switch (target) {
      case Target::Settings: out_.settings = std::move(v); break;
      case Target::Format:
        if (v.is_string()) out_.format = v.get<std::string>();
        break;
      // `back()` is the table being read: the first pass appends it before any of its members
      // arrive.
      case Target::Columns: out_.tables.back().columns = std::move(v); break;
      case Target::Segments: out_.tables.back().segments = std::move(v); break;
      case Target::Name:
        if (v.is_string()) out_.tables.back().name = v.get<std::string>();
        break;
      case Target::Flag:
        if (v.is_boolean()) out_.tables.back().first_row_is_header = v.get<bool>();
        break;
      case Target::None: break;
    }
  }

  ProjectOutline& out_;
  const bool rows_pass_;
  const ProjectRows* take_;
  std::vector<Frame> frames_;
  // SIZE_MAX means no table yet and fails every bounds check against `out_.tables`.
  size_t table_ = SIZE_MAX;
  // The document being kept.
  Json root_;
  Target root_target_ = Target::None;
  // The path of open containers from `root_` inward; empty when no document is being kept.
  std::vector<Json*> capture_;
  // The row being read and the chunk not yet handed over.
  size_t row_width_ = 0;
  std::vector<std::string> row_;
  std::vector<std::vector<std::string>> chunk_;
  size_t chunk_bytes_ = 0;
};

void parse(int fd, ProjectSax& sax) {
  // The strict reader takes no byte-order mark.
  unsigned char bom[3] = {0, 0, 0};
  // `pread` leaves the file offset alone; a file under three bytes can't hold the mark and goes on
  // to the parser.
  if (::pread(fd, bom, 3, 0) == 3 && bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF)
    throw kelvra::UserError("That .kvr file could not be read.");
  // The stream buffer closes the descriptor it is given, so it gets a duplicate and the caller's
  // `fd` survives for the next pass. Duplicates share one offset, hence the rewind to the start.
  const int own = ::dup(fd);
  if (own < 0 || ::lseek(own, 0, SEEK_SET) != 0) {
    if (own >= 0) ::close(own);
    throw kelvra::UserError("That .kvr file could not be read.");
  }
  // Read through a large buffer: the library's own file reader takes one
  // locked call per character.
  __gnu_cxx::stdio_filebuf<char> buf(own, std::ios::in, size_t{1} << 20);
  bool ok = false;
  try {
    ok = Json::sax_parse(std::istreambuf_iterator<char>(&buf), std::istreambuf_iterator<char>(), &sax);
  } catch (const std::exception&) {
    // This also covers a std::exception thrown by the row callback while the parse is running.
    ok = false;
  }
  if (!ok) throw kelvra::UserError("That .kvr file could not be read.");
}

}  // namespace

ProjectOutline read_project_outline(int fd) {
  ProjectOutline out;
  ProjectSax sax(out, false, nullptr);
  parse(fd, sax);
  return out;
}

void read_project_rows(int fd, const ProjectOutline& outline, const ProjectRows& take) {
  // The handlers write to their outline in this pass too, so they get a scratch one with just the
  // table count and the `rows_ok` verdicts.
  ProjectOutline copy;
  copy.tables.resize(outline.tables.size());
  for (size_t i = 0; i < outline.tables.size(); ++i) copy.tables[i].rows_ok = outline.tables[i].rows_ok;
  ProjectSax sax(copy, true, &take);
  parse(fd, sax);
  sax.flush();
}

}  // namespace db
