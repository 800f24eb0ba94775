# Build settings: texts fixed into the executable. Every remote address has a
# default that cannot resolve (the reserved .example domain) so that a build
# nobody configured never reaches anyone.
set(VURN_RELEASE_TRACK "beta" CACHE STRING "release track")
set(VURN_VERSION_NUMBER "0.5.6" CACHE STRING "version number")
set(VURN_BUILD_NUMBER "141" CACHE STRING "build number")
set(VURN_VERSION_NAME "" CACHE STRING "display version; empty: derived from the track at start")
set(VURN_ACCOUNT_HOST "https://account.velk.example" CACHE STRING "default account service")
set(VURN_APP_HOST "https://app.velk.example" CACHE STRING "default account and app API")
set(VURN_INDEX_HOST "https://index.velk.example" CACHE STRING "default registry index")
# The release index, an https address whose path is /vurn/versions.json. Empty
# (the default): the build never looks one up, so the update hint stays silent
# and upgrade fails at once; a packager sets the real address.
set(VURN_REPO_CONFIG_URL "" CACHE STRING "release index address (https)")
if(NOT VURN_REPO_CONFIG_URL STREQUAL "" AND NOT VURN_REPO_CONFIG_URL MATCHES "^https://[^/]")
  message(FATAL_ERROR "VURN_REPO_CONFIG_URL must be empty or an https address")
endif()

# The heap the whole process may hold, in MiB (src/ceiling); 0: no bound.
# Past it a command ends "out of memory". The largest legitimate inputs
# measured stay well under it (see the README).
set(VURN_MEMORY_CEILING_MIB "384" CACHE STRING "the process's heap bound in MiB; 0: none")
if(NOT VURN_MEMORY_CEILING_MIB MATCHES "^[0-9]+$")
  message(FATAL_ERROR "VURN_MEMORY_CEILING_MIB must be a whole number of MiB")
endif()

if(NOT DEFINED VURN_GIT_COMMIT_HASH)
  execute_process(COMMAND git rev-parse --short HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET RESULT_VARIABLE commit_rc)
  if(NOT commit_rc EQUAL 0 OR commit STREQUAL "")
    set(commit "unknown")
  endif()
  set(VURN_GIT_COMMIT_HASH "${commit}")
endif()
if(NOT DEFINED VURN_BUILD_TIME)
  string(TIMESTAMP stamp "%Y-%m-%dT%H:%M:%S")
  set(VURN_BUILD_TIME "'${stamp}'")
endif()
