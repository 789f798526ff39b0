# Fills the folder beside the portable program with every shared library it and its window
# kit plugins load, except glibc's own: run as
#   cmake -DPROGRAM=<exe> -DBUNDLE=<folder> -DPLUGINS=<category=plugin path|...> -P
# Each library is copied under the name the loader asks for (FAT has no symbolic links), the
# plugins keep their category folder. The folder is made anew: libraries are looked up before
# it exists, so a stale copy in it can never stand in for the system's current one.
cmake_minimum_required(VERSION 3.25)

foreach(variable PROGRAM BUNDLE PLUGINS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "PortableBundle.cmake: ${variable} is not set")
  endif()
endforeach()

# glibc's libraries come from the host, as does the loader that must match them.
set(glibc_regexes
  "^ld-linux" "^linux-vdso" "^libc\\.so" "^libm\\.so" "^libmvec\\.so" "^libpthread\\.so"
  "^libdl\\.so" "^librt\\.so" "^libresolv\\.so" "^libutil\\.so" "^libanl\\.so"
  "^libnsl\\.so" "^libBrokenLocale\\.so" "^libthread_db\\.so" "^libc_malloc_debug\\.so"
  "^libnss_")

string(REPLACE "|" ";" PLUGINS "${PLUGINS}")
file(REMOVE_RECURSE ${BUNDLE})
set(plugin_files)
foreach(plugin IN LISTS PLUGINS)
  string(REGEX REPLACE "^[^=]*=" "" path ${plugin})
  list(APPEND plugin_files ${path})
endforeach()

file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${PROGRAM}
  MODULES ${plugin_files}
  RESOLVED_DEPENDENCIES_VAR resolved
  UNRESOLVED_DEPENDENCIES_VAR unresolved
  PRE_EXCLUDE_REGEXES ${glibc_regexes})
if(unresolved)
  message(FATAL_ERROR "PortableBundle.cmake: cannot find ${unresolved}")
endif()

file(MAKE_DIRECTORY ${BUNDLE})
foreach(library IN LISTS resolved)
  # The path as found is the name the loader asks for; its target holds the bytes.
  get_filename_component(name ${library} NAME)
  file(REAL_PATH ${library} bytes)
  file(COPY_FILE ${bytes} ${BUNDLE}/${name})
endforeach()
foreach(plugin IN LISTS PLUGINS)
  string(REGEX REPLACE "=.*$" "" category ${plugin})
  string(REGEX REPLACE "^[^=]*=" "" path ${plugin})
  get_filename_component(name ${path} NAME)
  file(MAKE_DIRECTORY ${BUNDLE}/${category})
  file(COPY_FILE ${path} ${BUNDLE}/${category}/${name})
endforeach()
