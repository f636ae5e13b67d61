# The Windows package: zeprad-VERSION-windows-x64.zip with the program, the
# DLL it needs (libpq), the README's Windows part and the licences of what
# it holds. `cmake --build build-windows --target zeprad_windows_zip`.
set(ZEPRAD_ZIP_NAME zeprad-${PROJECT_VERSION}-windows-x64)
set(ZEPRAD_ZIP_DIR ${CMAKE_BINARY_DIR}/package/${ZEPRAD_ZIP_NAME})
set(ZEPRAD_ZIP ${CMAKE_BINARY_DIR}/${ZEPRAD_ZIP_NAME}.zip)
get_filename_component(ZEPRAD_WIN_PQ_PREFIX ${ZEPRAD_WIN_PQ_DLL} DIRECTORY)
get_filename_component(ZEPRAD_WIN_PQ_PREFIX ${ZEPRAD_WIN_PQ_PREFIX} DIRECTORY)
get_filename_component(ZEPRAD_WIN_SQLITE_PREFIX ${ZEPRAD_WIN_SQLITE_INCLUDE} DIRECTORY)
find_program(ZEPRAD_ZIP_TOOL zip REQUIRED)
# The MinGW runtime's licence (winpthreads is linked in).
set(ZEPRAD_MINGW_COPYRIGHT /usr/share/doc/mingw-w64-x86-64-dev/copyright)
set(ZEPRAD_GCC_COPYRIGHT /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright)
add_custom_command(
  OUTPUT ${ZEPRAD_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZEPRAD_ZIP_DIR} ${ZEPRAD_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZEPRAD_ZIP_DIR}/licences
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zeprad> ${ZEPRAD_WIN_PQ_DLL} ${ZEPRAD_ZIP_DIR}/
  COMMAND ${CMAKE_STRIP} ${ZEPRAD_ZIP_DIR}/zeprad.exe
  COMMAND ${CMAKE_COMMAND} -DREADME=${CMAKE_SOURCE_DIR}/README.md -DOUT=${ZEPRAD_ZIP_DIR}/README-Windows.txt
          -P ${CMAKE_SOURCE_DIR}/cmake/WindowsReadme.cmake
  COMMAND ${CMAKE_COMMAND} -E copy ${ZEPRAD_WIN_PQ_PREFIX}/share/licenses/libpq.COPYRIGHT
          ${ZEPRAD_ZIP_DIR}/licences/libpq.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${ZEPRAD_WIN_SQLITE_PREFIX}/share/licenses/sqlite3.copyright
          ${ZEPRAD_ZIP_DIR}/licences/sqlite.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${ZEPRAD_MINGW_COPYRIGHT} ${ZEPRAD_ZIP_DIR}/licences/mingw-w64-runtime.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${ZEPRAD_GCC_COPYRIGHT} ${ZEPRAD_ZIP_DIR}/licences/gcc-runtime.txt
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/libtomlplusplus-dev/copyright ${ZEPRAD_ZIP_DIR}/licences/tomlplusplus.txt
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/nlohmann-json3-dev/copyright ${ZEPRAD_ZIP_DIR}/licences/nlohmann-json.txt
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/libcli11-dev/copyright ${ZEPRAD_ZIP_DIR}/licences/cli11.txt
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/package ${ZEPRAD_ZIP_TOOL} -q -r -X ${ZEPRAD_ZIP} ${ZEPRAD_ZIP_NAME}
  DEPENDS zeprad ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/cmake/WindowsReadme.cmake
  COMMENT "Windows package ${ZEPRAD_ZIP_NAME}.zip"
  VERBATIM)
add_custom_target(zeprad_windows_zip DEPENDS ${ZEPRAD_ZIP})
