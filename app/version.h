// The program's version, as the build found it (see cmake/version.cmake).
#pragma once

// "1.0-g51e24c4", "1.2", "1.2-3-g0abc123-dirty", ...
const char* program_version();
