# The notices of what the program embeds, which their licences ask to go with
# binary copies: libcurl's from its source (the own build), the others' from
# the Debian copyright file of the package that holds the file the build
# takes. `cmake --install` puts each at share/doc/vurn/<name>/. fmt's licence
# waives it for object code; its notice goes along all the same.
set(VURN_NOTICE_DIR share/doc/vurn)
if(VURN_CURL_BUILT)
  install(FILES ${VURN_CURL_SOURCE}/COPYING DESTINATION ${VURN_NOTICE_DIR}/curl)
endif()
find_path(VURN_FMT_INCLUDE fmt/format-inl.h REQUIRED)
find_path(VURN_NLOHMANN_INCLUDE nlohmann/json.hpp REQUIRED)
set(notices
  yaml-cpp ${VURN_YAML_ARCHIVE}
  re2 ${VURN_RE2_ARCHIVE}
  pugixml ${VURN_PUGIXML_ARCHIVE}
  nlohmann-json ${VURN_NLOHMANN_INCLUDE}/nlohmann/json.hpp
  fmt ${VURN_FMT_INCLUDE}/fmt/format-inl.h)
while(notices)
  list(POP_FRONT notices name file)
  # "package[:arch][, other]: path"
  execute_process(COMMAND dpkg-query -S ${file} OUTPUT_VARIABLE owner ERROR_QUIET
    RESULT_VARIABLE rc)
  string(REGEX REPLACE "[:,].*" "" package "${owner}")
  set(copyright /usr/share/doc/${package}/copyright)
  if(rc EQUAL 0 AND NOT package STREQUAL "" AND EXISTS ${copyright})
    file(REAL_PATH ${copyright} copyright)
    install(FILES ${copyright} DESTINATION ${VURN_NOTICE_DIR}/${name} RENAME copyright)
  else()
    message(WARNING "vurn: no copyright file found for ${name} (${file}): the install lacks its notice")
  endif()
endwhile()
