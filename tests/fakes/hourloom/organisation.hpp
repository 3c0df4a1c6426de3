// A stateful Hourloom organisation for the stand-in: employees, versioned shifts and work, contract,
// quote and payment records on feeds paged by opaque cursors, approvals checked by version, PUTs
// answered per item (dry runs too), and a test API that changes records between looks.
#pragma once
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fake_hourloom {

struct Answer {
  int status = 200;
  nlohmann::ordered_json body;
};

class Organisation {
 public:
  using J = nlohmann::ordered_json;
  // An employee, replaced when one with its id is there.
  void employee(J e);
  // A shift; without a version it gets the next one. Each call puts it on the feed again.
  J shift(J s);
  // A record of the work, contracts, quotes or payments feed, as shift() puts a shift.
  J record(const std::string& kind, J r);
  static bool has_feed(const std::string& kind);
  const std::vector<J>& approvals() const { return approvals_; }
  const std::vector<J>& puts() const { return puts_; }
  const std::vector<J>& employees() const { return employees_; }

  // The answer of a /v1/ request, or none when the organisation has no such path.
  std::optional<Answer> serve(const std::string& method, const std::string& path,
      const std::multimap<std::string, std::string>& query, const std::string& body);
  // The test API under /test/: POST employees, customers, shifts, work, contracts, quotes or
  // payments (the last five one, or a list), GET state.
  std::optional<Answer> test_api(const std::string& method, const std::string& path, const std::string& body);

 private:
  // Records by id and the order they changed in; a page holds each record once, at its newest.
  struct Feed {
    std::map<std::string, J> records;
    std::vector<std::string> changes;
  };
  static J put_on(Feed& f, J r);
  static Answer page(const Feed& f, const std::string& kind, const std::multimap<std::string, std::string>& query);
  Answer approve(const std::string& id, const J& body);
  Answer put_people(const J& body, bool dry);
  std::vector<J> employees_;
  std::vector<J> customers_;
  Feed shifts_;
  std::map<std::string, Feed> feeds_;
  std::vector<J> approvals_;
  std::vector<J> puts_;
  int made_ = 0;
};

}  // namespace fake_hourloom
