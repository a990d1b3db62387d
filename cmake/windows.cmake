# What a Windows build adds once every target exists: the C++ runtime linked into the programs
# that need no Qt, and the portable zip (scripts/package-windows).
if(NOT WIN32)
  return()
endif()

# deckhort-cli and the test programs carry the GCC runtime inside (-static), so each .exe runs
# alone. The window shares one C++ runtime with Qt's DLLs (libstdc++-6.dll beside them): two
# runtimes in one process would each keep their own heap and exception tables.
function(deckhort_link_runtime_statically dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND NOT target STREQUAL "test_app")
      target_link_options(${target} PRIVATE -static)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    deckhort_link_runtime_statically(${subdir})
  endforeach()
endfunction()
deckhort_link_runtime_statically(${PROJECT_SOURCE_DIR}/src/cli)
deckhort_link_runtime_statically(${PROJECT_SOURCE_DIR}/tests)

# Icon, version information and manifest in both executables.
include(${CMAKE_CURRENT_LIST_DIR}/windows_resources.cmake)
deckhort_windows_resources(deckhort-cli deckhort-cli.exe
  "Deckhort – Sicherung, Migration und Wiederherstellung für VirtualDJ (Befehlszeile)")
if(TARGET deckhort_window)
  deckhort_windows_resources(deckhort_window deckhort.exe
    "Deckhort – Sicherung, Migration und Wiederherstellung für VirtualDJ" WINDOW)
endif()

# The portable zip: deckhort.exe, deckhort-cli.exe, their DLLs, resources/ and LIESMICH.txt at
# the top of Deckhort-<version>-windows-x64/. scripts/package-windows puts the Qt files beside
# them into DECKHORT_PACKAGE_EXTRA_DIR before CPack runs; Qt's German texts come from the build.
install(TARGETS deckhort-cli RUNTIME DESTINATION .)
if(TARGET deckhort_window)
  # A program of the window: no console opens beside it (Qt supplies the WinMain entry).
  set_target_properties(deckhort_window PROPERTIES WIN32_EXECUTABLE ON)
  install(TARGETS deckhort_window RUNTIME DESTINATION .)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION resources)
install(DIRECTORY ${DECKHORT_ICON_DIR}/ DESTINATION resources/icon)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/LIESMICH.txt DESTINATION .)
if(TARGET deckhort_window AND DECKHORT_QT_GERMAN)
  install(FILES ${DECKHORT_QT_GERMAN} DESTINATION translations)
endif()
set(DECKHORT_PACKAGE_EXTRA_DIR "" CACHE PATH "Folder whose contents go into the zip as they are (Qt's DLLs and plugins)")
if(DECKHORT_PACKAGE_EXTRA_DIR)
  install(DIRECTORY ${DECKHORT_PACKAGE_EXTRA_DIR}/ DESTINATION .)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Deckhort)
set(CPACK_PACKAGE_VENDOR Deckhort)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_PACKAGE_FILE_NAME Deckhort-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
