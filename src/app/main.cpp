// The desktop executable's entry point: everything else is the shell's.
#include "shell/shell.hpp"

int main(int argc, char** argv) { return shell::run(argc, argv); }
