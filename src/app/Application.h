#pragma once

namespace velto {

// Runs the program: logging, the configuration directory, the event loop.
// Returns the process exit code.
int runApplication(int argc, char** argv);

}  // namespace velto
