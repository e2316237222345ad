# Warnings for the project's own targets (not for third-party code).
function(norvale_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion -Wnon-virtual-dtor)
endfunction()

# Adds a static library of one subsystem: norvale_add_library(name SOURCES ... DEPS ...)
function(norvale_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(norvale_${name} STATIC ${ARG_SOURCES})
  add_library(norvale::${name} ALIAS norvale_${name})
  target_include_directories(norvale_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(norvale_${name} PUBLIC ${ARG_DEPS})
  norvale_target_warnings(norvale_${name})
endfunction()
