find_package(nlohmann_json REQUIRED)
find_package(tl-expected REQUIRED)
find_package(Threads REQUIRED)

# libcurl: the project's own build of it (src/curl) from the source
# scripts/setup fetched, or the system's library, which has every protocol
# and loads two dozen libraries at start but serves the same.
option(VURN_OWN_CURL "compile libcurl from VURN_CURL_SOURCE when it is there" ON)
set(VURN_CURL_SOURCE "${CMAKE_SOURCE_DIR}/.deps/curl" CACHE PATH "libcurl's source (scripts/setup)")
if(VURN_OWN_CURL AND EXISTS "${VURN_CURL_SOURCE}/CMakeLists.txt")
  set(VURN_CURL_BUILT ON)
  message(STATUS "libcurl: own build from ${VURN_CURL_SOURCE}")
  # Its headers named from curl/ in what we build, by either path: the folder
  # may be a link (see the file names of the top CMakeLists.txt).
  get_filename_component(real_source ${VURN_CURL_SOURCE} REALPATH)
  add_compile_options(-ffile-prefix-map=${real_source}/=curl/
    -ffile-prefix-map=${VURN_CURL_SOURCE}/=curl/)
else()
  set(VURN_CURL_BUILT OFF)
  if(VURN_OWN_CURL)
    message(NOTICE "vurn: no libcurl source in ${VURN_CURL_SOURCE} (scripts/setup fetches it); using the system's libcurl")
  else()
    message(STATUS "libcurl: the system's")
  endif()
  find_package(CURL REQUIRED)
endif()

# The lazy stubs of src/dynload are x86-64 assembly for glibc's loader, and
# pay only with the own libcurl: the system's loads OpenSSL at start anyway.
option(VURN_LAZY_STUBS "load OpenSSL and zlib at their first call where the platform allows it" ON)
include(CheckSymbolExists)
check_symbol_exists(__GLIBC__ features.h VURN_HAVE_GLIBC)
# VURN_LAZY_STUBS_BUILT: stubs can be made here (their own tests build);
# VURN_LAZY_TLS_USED: the program uses them.
set(VURN_LAZY_STUBS_BUILT OFF)
set(VURN_LAZY_TLS_USED OFF)
if(NOT VURN_LAZY_STUBS)
  set(why "VURN_LAZY_STUBS is off")
elseif(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" OR NOT VURN_HAVE_GLIBC)
  set(why "the stubs are written for x86-64 glibc, not ${CMAKE_SYSTEM_PROCESSOR}")
elseif(NOT VURN_CURL_BUILT)
  set(VURN_LAZY_STUBS_BUILT ON)
  set(why "the system's libcurl loads them at start")
else()
  set(VURN_LAZY_STUBS_BUILT ON)
  set(VURN_LAZY_TLS_USED ON)
endif()
if(VURN_LAZY_TLS_USED)
  message(STATUS "OpenSSL and zlib: loaded at their first call (lazy stubs)")
else()
  message(STATUS "OpenSSL and zlib: linked directly (${why})")
endif()

# OpenSSL and zlib: with the stubs, a target whose property VURN_LAZY_TLS is
# on (the executable) links those of src/dynload instead, which load the
# libraries at the first call of one of their functions; every other target
# links them as usual. The own libcurl reaches them through these targets,
# which keep the names find_package would give them.
if(VURN_LAZY_TLS_USED)
  set(lazy_tls "$<BOOL:$<TARGET_PROPERTY:VURN_LAZY_TLS>>")
else()
  set(lazy_tls 0)
endif()
foreach(lib ssl crypto z)
  find_library(VURN_${lib}_LIBRARY ${lib} REQUIRED)
  set(${lib}_link "$<IF:${lazy_tls},vurn_lazy_tls,${VURN_${lib}_LIBRARY}>")
endforeach()
add_library(OpenSSL::Crypto INTERFACE IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES INTERFACE_LINK_LIBRARIES "${crypto_link}")
add_library(OpenSSL::SSL INTERFACE IMPORTED)
set_target_properties(OpenSSL::SSL PROPERTIES INTERFACE_LINK_LIBRARIES "${ssl_link};OpenSSL::Crypto")
add_library(ZLIB::ZLIB INTERFACE IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES INTERFACE_LINK_LIBRARIES "${z_link}")

# fmt compiled once by the project (vurn_fmt, src/base), yaml-cpp, RE2 and
# pugixml from their static archives: fewer shared libraries for the loader at
# every start (libfmt or libpugixml alone would bring the shared C++ runtime
# back). The targets keep their packages' names.
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES INTERFACE_LINK_LIBRARIES vurn_fmt)
find_library(VURN_YAML_ARCHIVE libyaml-cpp.a REQUIRED)
add_library(yaml-cpp STATIC IMPORTED)
set_target_properties(yaml-cpp PROPERTIES IMPORTED_LOCATION ${VURN_YAML_ARCHIVE})
find_library(VURN_PUGIXML_ARCHIVE libpugixml.a REQUIRED)
add_library(pugixml::pugixml STATIC IMPORTED)
set_target_properties(pugixml::pugixml PROPERTIES IMPORTED_LOCATION ${VURN_PUGIXML_ARCHIVE})
find_library(VURN_RE2_ARCHIVE libre2.a REQUIRED)
add_library(PkgConfig::RE2 STATIC IMPORTED)
set_target_properties(PkgConfig::RE2 PROPERTIES IMPORTED_LOCATION ${VURN_RE2_ARCHIVE}
  INTERFACE_COMPILE_OPTIONS -pthread INTERFACE_LINK_LIBRARIES Threads::Threads)

if(VURN_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  enable_testing()
endif()
if(VURN_BENCH)
  find_package(benchmark QUIET)
endif()
