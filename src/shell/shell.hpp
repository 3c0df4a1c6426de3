// The desktop shell on GTK 3 and WebKitGTK: one process per user session,
// windows with a web view each, the page served from the executable, the
// command bridge and the shell services the page is granted.
#pragma once

namespace shell {

// Runs the application; returns the process exit code.
int run(int argc, char** argv);

}  // namespace shell
