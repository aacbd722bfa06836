# Writes the program's version into OUTPUT, a one-function C++ source, run at
# every build (cmake -P) but rewriting the file only when the version changed,
# so an unchanged tree rebuilds nothing.
#
# The version is `git describe` of the source tree: a release tag vX.Y gives
# "X.Y" (with "-N-gHASH" after it past the tag), an untagged commit gives
# FALLBACK-gHASH, and "-dirty" marks uncommitted changes. Outside a git
# checkout (a source tarball) it is FALLBACK alone.
#
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DFALLBACK=1.0 -P version.cmake
set(version "${FALLBACK}")
find_program(GIT git)
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT}" describe --tags --always --dirty --match "v[0-9]*"
    WORKING_DIRECTORY "${SOURCE_DIR}"
    OUTPUT_VARIABLE described
    RESULT_VARIABLE failed
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(NOT failed AND described MATCHES "^v([0-9].*)$")
    set(version "${CMAKE_MATCH_1}")
  elseif(NOT failed AND described MATCHES "^[0-9a-f]+(-dirty)?$")
    set(version "${FALLBACK}-g${described}")
  endif()
endif()

set(content "// Generated at build time from the source tree's version; not edited by hand.
#include \"app/version.h\"

const char* program_version() { return \"${version}\"; }
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
