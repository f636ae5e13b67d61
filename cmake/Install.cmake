# Installing ZEPRAD: the two programs, their man pages (made from the scdoc
# sources in doc/ at build time), bash completion, and a Debian package made
# with CPack (`cpack -G DEB` in the build folder).
include(GNUInstallDirs)

install(TARGETS zeprad zeprad-radiosim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

find_program(SCDOC scdoc REQUIRED)
set(ZEPRAD_MAN_PAGES zeprad zeprad-radiosim)
set(man_outputs)
foreach(page IN LISTS ZEPRAD_MAN_PAGES)
  set(src ${CMAKE_SOURCE_DIR}/doc/${page}.1.scd)
  set(out ${CMAKE_BINARY_DIR}/man/${page}.1)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${SCDOC} < ${src} > ${out}
    DEPENDS ${src}
    COMMENT "Man page ${page}(1)"
    VERBATIM)
  list(APPEND man_outputs ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(man ALL DEPENDS ${man_outputs})

install(FILES ${CMAKE_SOURCE_DIR}/tools/completion/zeprad.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME zeprad)
# The same file completes zeprad-radiosim; bash-completion loads by name.
install(CODE "
  set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/bash-completion/completions\")
  file(CREATE_LINK zeprad \"\${dir}/zeprad-radiosim\" SYMBOLIC)
")

set(CPACK_PACKAGE_NAME zeprad)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ZEPRAD maintainers <zeprad@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configure, read and program V400 land-mobile radios")
# The long description; CPack puts the summary line before it and indents
# every line by one blank.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"ZEPRAD configures the radios of the V400 family (V410, V460, V480): it reads
a configuration out of a radio over a serial cable, edits it in full-screen
forms, programs it into the radio and verifies the result, keeps it in data
files, and prints a report of it (on a printer device or through CUPS). A
command line runs the same tasks from scripts, on several radios at once.
.
Serial ports: opening /dev/ttyS* or /dev/ttyUSB* needs membership of the
dialout group (sudo adduser $USER dialout, then log in again).")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
