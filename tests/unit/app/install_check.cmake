# Installs the build at BUILD_DIR into WORK_DIR/root with prefix /usr and checks what lands
# where: the two programs (the installed quvo answers --version), the desktop entry as shipped
# and without errors or warnings from desktop-file-validate when that is present, the icon it
# names, and nothing that widens access.
set(root ${WORK_DIR}/root)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${root}
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install failed (${result}):\n${output}")
endif()

foreach(path usr/bin/quvo usr/bin/zorcrypt usr/share/applications/quvo.desktop
             usr/share/icons/hicolor/scalable/apps/quvo.svg)
  if(NOT EXISTS ${root}/${path})
    message(FATAL_ERROR "not installed: ${path}\n${output}")
  endif()
endforeach()

# Nothing installed widens anyone's access: no setuid or setgid file, no polkit rule or action,
# no udev rule, nothing for sudo; a user opens a stick through the system's own disk manager.
execute_process(COMMAND find ${root} -perm /6000 OUTPUT_VARIABLE privileged)
if(NOT privileged STREQUAL "")
  message(FATAL_ERROR "installed with setuid or setgid:\n${privileged}")
endif()
file(GLOB_RECURSE installed_files RELATIVE ${root} ${root}/*)
foreach(path ${installed_files})
  if(path MATCHES "polkit-1|udev|sudoers|^etc/")
    message(FATAL_ERROR "installed where access is granted: ${path}")
  endif()
endforeach()

foreach(pair "data/quvo.desktop:usr/share/applications/quvo.desktop"
             "data/quvo.svg:usr/share/icons/hicolor/scalable/apps/quvo.svg")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 shipped)
  list(GET pair 1 installed)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE_DIR}/${shipped}
                          ${root}/${installed} RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${installed} is not ${shipped}")
  endif()
endforeach()

file(STRINGS ${root}/usr/share/applications/quvo.desktop entry)
foreach(line "Name=Quvo" "Exec=quvo" "Icon=quvo" "Categories=Utility;Security;")
  list(FIND entry "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks ${line}")
  endif()
endforeach()

find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND ${VALIDATE} ${root}/usr/share/applications/quvo.desktop
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # Hints are suggestions; errors and warnings are faults of the entry.
  if(NOT result EQUAL 0 OR output MATCHES "(error|warning): ")
    message(FATAL_ERROR "desktop-file-validate:\n${output}")
  endif()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env QUVO_LOG=${WORK_DIR}/quvo.log
                        ${root}/usr/bin/quvo --version
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR output STREQUAL "")
  message(FATAL_ERROR "the installed quvo --version gave ${result}:\n${output}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
