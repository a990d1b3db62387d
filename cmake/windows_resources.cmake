# What makes a Windows program of an executable: the icon, the version information from the
# project's one version (project() in CMakeLists.txt) and an application manifest, compiled by
# the MinGW resource compiler (windres) into the .exe. scripts/package-windows checks both
# executables carry them.
#   deckhort_windows_resources(TARGET FILE_NAME DESCRIPTION [WINDOW])
# WINDOW declares per-monitor DPI awareness, for the Qt window; a console program has none.
string(TIMESTAMP DECKHORT_COPYRIGHT_YEAR "%Y" UTC)

function(deckhort_windows_resources target file_name description)
  cmake_parse_arguments(PARSE_ARGV 3 RES "WINDOW" "" "")
  set(DECKHORT_RES_FILE_NAME ${file_name})
  set(DECKHORT_RES_DESCRIPTION ${description})
  set(DECKHORT_RES_ICON ${DECKHORT_ICON_ICO})
  set(DECKHORT_RES_DPI "")
  if(RES_WINDOW)
    set(DECKHORT_RES_DPI
      "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>\n      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, PerMonitor</dpiAwareness>")
  endif()
  set(out ${CMAKE_BINARY_DIR}/windows-resources/${target})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in ${out}/program.manifest @ONLY)
  set(DECKHORT_RES_MANIFEST ${out}/program.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${out}/program.rc @ONLY)
  target_sources(${target} PRIVATE ${out}/program.rc)
  # windres reads the icon and the manifest: a new icon or manifest compiles the .rc again.
  set_source_files_properties(${out}/program.rc TARGET_DIRECTORY ${target}
    PROPERTIES OBJECT_DEPENDS "${DECKHORT_ICON_ICO};${out}/program.manifest")
  add_dependencies(${target} deckhort_icon)
endfunction()
