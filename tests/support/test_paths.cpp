// The checkout's folder, given by the build.
#include "support/test_paths.hpp"

namespace test_paths {
const char* source_dir() { return KELVRA_CHECKOUT_DIR; }
}  // namespace test_paths
