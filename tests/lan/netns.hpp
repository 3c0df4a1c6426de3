// The LAN tests run in a network namespace of their own with only loopback up (multicast on), made at program start.
#pragma once
#include <string>

namespace lan_test {

// Empty when the namespace was made; else why the network tests skip.
const std::string& netns_trouble();

}  // namespace lan_test

#define LAN_NEEDS_NETNS()                                                              \
  do {                                                                                 \
    if (!lan_test::netns_trouble().empty()) GTEST_SKIP() << lan_test::netns_trouble(); \
  } while (0)
