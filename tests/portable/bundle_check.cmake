# The portable program loads nothing from the machine but glibc: run as
#   cmake -DPROGRAM=<portable/quvo> -DBUNDLE=<portable/quvo-lib> -P bundle_check.cmake
# - every library ldd resolves for the program lies in the bundle or is glibc's;
# - every library any file of the bundle (the plugins Qt loads later among them) names in its
#   dynamic section is in the bundle or is glibc's, and none of them has a run path of its own
#   that would keep the program's from applying;
# - the program starts with an empty environment and answers --version.
# Prints the libraries, the bundle's size and the newest glibc symbol version it needs.
foreach(variable PROGRAM BUNDLE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "bundle_check.cmake: ${variable} is not set")
  endif()
endforeach()

set(glibc "^(ld-linux-x86-64\\.so\\.2|linux-vdso\\.so\\.1|libc\\.so\\.6|libm\\.so\\.6|libmvec\\.so\\.1|libpthread\\.so\\.0|libdl\\.so\\.2|librt\\.so\\.1|libresolv\\.so\\.2|libutil\\.so\\.1|libanl\\.so\\.1)$")
set(faults)

# What the loader resolves for the program itself, with the caller's library path cleared.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH --unset=LD_PRELOAD
                        ldd ${PROGRAM}
                RESULT_VARIABLE result OUTPUT_VARIABLE ldd ERROR_VARIABLE ldd)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ldd ${PROGRAM} failed:\n${ldd}")
endif()
string(REPLACE "\n" ";" lines "${ldd}")
set(loaded 0)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  math(EXPR loaded "${loaded} + 1")
  if(line MATCHES "^([^ ]+) => ([^ ]+) \\(")
    set(name ${CMAKE_MATCH_1})
    set(path ${CMAKE_MATCH_2})
  elseif(line MATCHES "^([^ ]+) \\(")
    get_filename_component(name ${CMAKE_MATCH_1} NAME)
    set(path ${CMAKE_MATCH_1})
  else()
    list(APPEND faults "ldd: ${line}")
    continue()
  endif()
  if(path MATCHES "^${BUNDLE}/")
    message(STATUS "bundle: ${name}")
  elseif(name MATCHES "${glibc}")
    message(STATUS "glibc:  ${name} => ${path}")
  else()
    list(APPEND faults "${name} loads from ${path}, outside the bundle")
  endif()
endforeach()
if(loaded LESS 10)
  list(APPEND faults "ldd listed only ${loaded} libraries:\n${ldd}")
endif()

# Every file of the bundle: what it needs, and no run path of its own.
file(GLOB_RECURSE files LIST_DIRECTORIES false ${BUNDLE}/*)
set(bytes 0)
set(newest "0.0")
foreach(file IN LISTS files ITEMS ${PROGRAM})
  file(SIZE ${file} size)
  math(EXPR bytes "${bytes} + ${size}")
  execute_process(COMMAND readelf -d -V -W ${file} RESULT_VARIABLE result
                  OUTPUT_VARIABLE dynamic ERROR_VARIABLE dynamic)
  if(NOT result EQUAL 0)
    list(APPEND faults "readelf ${file}: ${dynamic}")
    continue()
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]+\\]" needed "${dynamic}")
  foreach(entry IN LISTS needed)
    string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" name "${entry}")
    if(NOT name MATCHES "${glibc}" AND NOT EXISTS ${BUNDLE}/${name})
      list(APPEND faults "${file} needs ${name}, which is neither glibc's nor in the bundle")
    endif()
  endforeach()
  if(NOT file STREQUAL PROGRAM AND dynamic MATCHES "\\((RUNPATH|RPATH)\\)")
    list(APPEND faults "${file} has a run path of its own")
  endif()
  string(REGEX MATCHALL "GLIBC_[0-9]+\\.[0-9]+" versions "${dynamic}")
  foreach(version IN LISTS versions)
    string(REPLACE "GLIBC_" "" version ${version})
    if(version VERSION_GREATER newest)
      set(newest ${version})
    endif()
  endforeach()
endforeach()
execute_process(COMMAND readelf -d -W ${PROGRAM} OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "\\(RPATH\\)[^\n]*\\[\\$ORIGIN/quvo-lib\\]")
  list(APPEND faults "the program's run path is not RPATH $ORIGIN/quvo-lib:\n${dynamic}")
endif()
math(EXPR megabytes "${bytes} / 1048576")
list(LENGTH files count)
message(STATUS "the program and ${count} files of the bundle: ${bytes} bytes (${megabytes} MiB); "
               "newest glibc symbol version needed: ${newest}")

execute_process(COMMAND env -i LD_LIBRARY_PATH= QUVO_LOG=/dev/null ${PROGRAM} --version
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "^quvo ")
  list(APPEND faults "--version with an empty environment gave ${result}: ${output}")
endif()

if(faults)
  list(JOIN faults "\n" faults)
  message(FATAL_ERROR "${faults}")
endif()
