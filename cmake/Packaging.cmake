# Install rules and the Debian package (cpack -G DEB). Paths follow GNUInstallDirs, and
# the programs find their data relative to themselves, so any prefix or DESTDIR works.

set(MIROVEX_APP_ID io.mirovex.Mirovex)
set(mirovex_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(mirovex_data_dir ${CMAKE_INSTALL_DATADIR}/mirovex)

install(TARGETS mirovex-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(mirovex_programs mirovex-convert)
install(FILES ${PROJECT_SOURCE_DIR}/Language/English.lang ${PROJECT_SOURCE_DIR}/Language/Russian.lang
              ${PROJECT_SOURCE_DIR}/Language/SimpChinese.lang
        DESTINATION ${mirovex_data_dir}/Language)
# The installed default leaves the language to the locale; the repository's option.ini
# is the portable one scripts/run uses.
install(FILES ${mirovex_packaging_dir}/option.ini DESTINATION ${mirovex_data_dir})

# The licence and the history, where Debian looks for them; the changelog's newest
# entry is the project's version (tests/install checks it).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(mirovex_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/mirovex)
set(mirovex_changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${mirovex_changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/doc
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${mirovex_packaging_dir}/changelog > ${mirovex_changelog_gz}
  DEPENDS ${mirovex_packaging_dir}/changelog
  VERBATIM)
add_custom_target(mirovex_changelog ALL DEPENDS ${mirovex_changelog_gz})
install(FILES ${mirovex_packaging_dir}/copyright ${mirovex_changelog_gz}
        DESTINATION ${mirovex_doc_dir})

# Man pages, compressed as Debian ships them.
set(mirovex_man_pages mirovex-convert)
if(MIROVEX_BUILD_GUI)
  list(APPEND mirovex_man_pages mirovex)
endif()
set(mirovex_man_outputs)
foreach(page IN LISTS mirovex_man_pages)
  set(source ${mirovex_packaging_dir}/man/${page}.1)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND mirovex_man_outputs ${output})
endforeach()
add_custom_target(mirovex_man_pages ALL DEPENDS ${mirovex_man_outputs})
install(FILES ${mirovex_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(MIROVEX_BUILD_GUI)
  install(TARGETS mirovex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  list(APPEND mirovex_programs mirovex)
  install(FILES ${mirovex_packaging_dir}/${MIROVEX_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${mirovex_packaging_dir}/${MIROVEX_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${mirovex_packaging_dir}/${MIROVEX_APP_ID}.mime.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME ${MIROVEX_APP_ID}.xml)
  foreach(size 16 24 32 48 64 72 96 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/src/shell/resources/mirovex_${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${MIROVEX_APP_ID}.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/src/shell/resources/mirovex.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${MIROVEX_APP_ID}.svg)
endif()

# A stripped install (cpack, cmake --install --strip) also drops the compiler's
# .comment notes, as Debian's own strip step does.
foreach(program IN LISTS mirovex_programs)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endforeach()

# cpack -G DEB in a build folder gives mirovex_<version>_<arch>.deb, installed under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirovex)
set(CPACK_PACKAGE_VENDOR "The Mirovex developers")
set(CPACK_PACKAGE_CONTACT "The Mirovex developers <mirovex@mirovex.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert video recorder recordings to MP4")
set(CPACK_PACKAGE_DESCRIPTION
    "Mirovex turns the recordings a video recorder stores (raw H.264 or H.265 with\n"
    "G.711 A-law audio blocks woven into it) into ordinary MP4 files: the video is\n"
    "copied bit for bit and the audio transcoded to AAC. It has a small window and\n"
    "mirovex-convert, a command-line converter for many recordings at once.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Free itself, but it needs libfaac from non-free: Debian's contrib.
set(CPACK_DEBIAN_PACKAGE_SECTION contrib/video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies (libfaac, libav*, Qt 6) come from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(MIROVEX_BUILD_GUI)
  # Qt's platform plugins are only a recommendation of its GUI library, but the window
  # needs one; Qt's own translations make its file choosers speak the window's language.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "parallel")
endif()
include(CPack)
