// The folder the running program was started from, so it can find what was
// installed or built beside it.
#pragma once

#include <string>

// The executable's folder with a trailing '/', or "" when the system does not
// say (SDL reads it from /proc on Linux).
std::string program_folder();
