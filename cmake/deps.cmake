find_package(PkgConfig REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(tl-expected REQUIRED)
find_package(Threads REQUIRED)

# OpenSSL and zlib: a target whose property VURN_LAZY_TLS is on (the
# executable) links the stubs of src/dynload instead, which load the libraries
# at the first call of one of their functions; every other target links them
# as usual. libcurl is compiled by the project (src/curl) and reaches them
# through these targets, which keep the names find_package would give them.
set(lazy_tls "$<BOOL:$<TARGET_PROPERTY:VURN_LAZY_TLS>>")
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
