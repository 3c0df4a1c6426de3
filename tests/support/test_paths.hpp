// Where the checkout is, for tests that read its fixtures. Only test_paths.cpp is compiled with
// the folder's name, so every other test object is the same in any clone (and ccache reuses it).
#pragma once

namespace test_paths {
const char* source_dir();
}

#define KELVRA_SOURCE_DIR (::test_paths::source_dir())
