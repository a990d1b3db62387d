# Deckhort's icon, drawn once as resources/icon/deckhort.svg and rendered by the build beside it
# in bin/resources/icon: PNGs for the Qt window on every system (a package ships them there) and,
# for Windows, the .ico that both executables carry.
#   rsvg-convert (Debian: librsvg2-bin) renders the sizes; icotool (icoutils) packs the .ico.
set(DECKHORT_ICON_SVG ${PROJECT_SOURCE_DIR}/resources/icon/deckhort.svg)
set(DECKHORT_ICON_DIR ${CMAKE_BINARY_DIR}/bin/resources/icon)
# The sizes Windows asks for in Explorer, the taskbar and title bars (up to 200 % scaling);
# 256 goes into the .ico as PNG, as Windows expects at that size.
set(DECKHORT_ICON_SIZES 16 20 24 32 40 48 64 256)

find_program(DECKHORT_RSVG_CONVERT rsvg-convert REQUIRED)
set(DECKHORT_ICON_PNGS "")
foreach(size IN LISTS DECKHORT_ICON_SIZES)
  set(png ${DECKHORT_ICON_DIR}/deckhort-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DECKHORT_ICON_DIR}
    COMMAND ${DECKHORT_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${DECKHORT_ICON_SVG}
    DEPENDS ${DECKHORT_ICON_SVG}
    COMMENT "Rendering the icon at ${size} px" VERBATIM)
  list(APPEND DECKHORT_ICON_PNGS ${png})
endforeach()
set(DECKHORT_ICON_OUTPUTS ${DECKHORT_ICON_PNGS})

if(WIN32)
  find_program(DECKHORT_ICOTOOL icotool REQUIRED)
  set(DECKHORT_ICON_ICO ${DECKHORT_ICON_DIR}/deckhort.ico)
  set(small_pngs ${DECKHORT_ICON_PNGS})
  list(REMOVE_ITEM small_pngs ${DECKHORT_ICON_DIR}/deckhort-256.png)
  add_custom_command(OUTPUT ${DECKHORT_ICON_ICO}
    COMMAND ${DECKHORT_ICOTOOL} --create --output=${DECKHORT_ICON_ICO} ${small_pngs}
            --raw=${DECKHORT_ICON_DIR}/deckhort-256.png
    DEPENDS ${DECKHORT_ICON_PNGS}
    COMMENT "Packing the icon into deckhort.ico" VERBATIM)
  list(APPEND DECKHORT_ICON_OUTPUTS ${DECKHORT_ICON_ICO})
endif()

add_custom_target(deckhort_icon ALL DEPENDS ${DECKHORT_ICON_OUTPUTS})
