# What `cmake --install` puts beside the executable for a desktop: the
# resources resource_path() finds, the desktop entry, the hicolor icons drawn
# by tools/make_icon, the AppStream metainfo file and the licence.

set(QUILLARY_DESKTOP_FILE "${PROJECT_BINARY_DIR}/packaging/${QUILLARY_APP_ID}.desktop")
set(QUILLARY_METAINFO_FILE "${PROJECT_BINARY_DIR}/packaging/${QUILLARY_APP_ID}.metainfo.xml")
configure_file("${PROJECT_SOURCE_DIR}/packaging/app.quillary.Quillary.desktop.in"
    "${QUILLARY_DESKTOP_FILE}" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/packaging/app.quillary.Quillary.metainfo.xml.in"
    "${QUILLARY_METAINFO_FILE}" @ONLY)

target_compile_definitions(quillary PRIVATE QUILLARY_APP_ID="${QUILLARY_APP_ID}")

install(TARGETS quillary RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
list(TRANSFORM QUILLARY_RESOURCES PREPEND "${PROJECT_SOURCE_DIR}/resources/" OUTPUT_VARIABLE QUILLARY_RESOURCE_FILES)
install(FILES ${QUILLARY_RESOURCE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/quillary)
install(FILES "${QUILLARY_DESKTOP_FILE}" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${QUILLARY_METAINFO_FILE}" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/resources/icons/hicolor" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
# Debian's place for the licence of a package, under the package's name.
set(QUILLARY_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/quillary")
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION ${QUILLARY_DOC_DIR} RENAME copyright)
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION ${QUILLARY_DOC_DIR})
