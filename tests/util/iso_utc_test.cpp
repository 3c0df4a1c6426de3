// UTC time stamps read back: the forms places write, offsets, and texts that are no time.
#include <gtest/gtest.h>

#include "util/iso_utc.hpp"

namespace {

// Runs db::iso_utc_secs over a table of texts, where nullopt means the text must be refused, and
// passes each time it reads back through db::iso_utc.
TEST(IsoUtc, ReadsWhatPlacesWriteAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<int64_t> secs;
  };
  for (const Case& c : std::vector<Case>{
           {"1970-01-01T00:00:00Z", 0},
           {"2027-01-15T08:00:00Z", 1800000000},
           {"2001-09-09T01:46:39z", 999999999},
           {"2024-02-29 12:00:00Z", 1709208000},
           {"2024-02-29T12:00:00.250Z", 1709208000},
           {"2024-02-29T14:30:00+02:30", 1709208000},
           {"2024-02-29T09:00:00-03:00", 1709208000},
           {"1969-12-31T23:59:59Z", -1},
           {"1800000000", std::nullopt},
           {"2024-02-29T12:00:00", std::nullopt},
           {"2024-02-29T12:00:00Z ", std::nullopt},
           {"2024-13-01T00:00:00Z", std::nullopt},
           {"2024-02-29T24:00:00Z", std::nullopt},
           {"2024-02-29T12:00:00.Z", std::nullopt},
           {"2024-02-29T12:00:00+0200", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(db::iso_utc_secs(c.text), c.secs) << c.text;
    // The seconds are compared and not the text, since several texts mean one moment: 14:30 at
    // +02:30 and 09:00 at -03:00 are both 12:00 UTC, and a fraction of .250 is dropped.
    if (c.secs) {
      EXPECT_EQ(db::iso_utc_secs(db::iso_utc(*c.secs)), c.secs) << "written and read back: " << c.text;
    }
  }
}

}  // namespace
