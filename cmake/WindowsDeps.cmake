# The libraries of the Windows build, from ZEPRAD_WINDOWS_DEPS (the folders
# tools/build-windows.sh makes: SQLite, libpq, the header-only libraries),
# under the target names the Linux build has. What differs:
#   - SHA-256 comes from Windows' own CNG (bcrypt), not libgcrypt;
#   - reports go to a file or the Windows spooler (winspool), no CUPS;
#   - no gensio: network serial lines are refused (serial_network_windows.cpp);
#   - the screen is the console's own (terminal_win32.cpp), no curses.
# The C and C++ runtimes are linked in; libpq.dll stands beside the program.
set(ZEPRAD_WINDOWS_DEPS "" CACHE STRING "Folders holding the Windows builds of SQLite, libpq and the headers")
find_package(Threads REQUIRED)

find_path(ZEPRAD_WIN_TOML toml++/toml.h PATHS ${ZEPRAD_WINDOWS_DEPS} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(ZEPRAD_WIN_SQLITE_INCLUDE sqlite3.h PATHS ${ZEPRAD_WINDOWS_DEPS} PATH_SUFFIXES include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_library(ZEPRAD_WIN_SQLITE_LIB NAMES libsqlite3.a PATHS ${ZEPRAD_WINDOWS_DEPS} PATH_SUFFIXES lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(ZEPRAD_WIN_PQ_INCLUDE libpq-fe.h PATHS ${ZEPRAD_WINDOWS_DEPS} PATH_SUFFIXES include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_library(ZEPRAD_WIN_PQ_LIB NAMES libpq.dll.a PATHS ${ZEPRAD_WINDOWS_DEPS} PATH_SUFFIXES lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_file(ZEPRAD_WIN_PQ_DLL libpq.dll PATHS ${ZEPRAD_WINDOWS_DEPS} PATH_SUFFIXES bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)

foreach(lib tomlplusplus::tomlplusplus CLI11::CLI11 nlohmann_json::nlohmann_json)
  add_library(${lib} INTERFACE IMPORTED)
  # -isystem: warnings in these headers are not this program's.
  set_target_properties(${lib} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${ZEPRAD_WIN_TOML}
                                          INTERFACE_INCLUDE_DIRECTORIES ${ZEPRAD_WIN_TOML})
endforeach()
add_library(PkgConfig::SQLITE3 INTERFACE IMPORTED)
set_target_properties(PkgConfig::SQLITE3 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ZEPRAD_WIN_SQLITE_INCLUDE}
                                                    INTERFACE_LINK_LIBRARIES ${ZEPRAD_WIN_SQLITE_LIB})
add_library(PkgConfig::LIBPQ INTERFACE IMPORTED)
set_target_properties(PkgConfig::LIBPQ PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ZEPRAD_WIN_PQ_INCLUDE}
                                                  INTERFACE_LINK_LIBRARIES ${ZEPRAD_WIN_PQ_LIB})
set(ZEPRAD_DIGEST_LIBS bcrypt)      # SHA-256 from CNG
set(ZEPRAD_PRINT_LIBS winspool)     # the spooler
set(ZEPRAD_REMOTE_LINE_LIBS)        # no gensio
set(ZEPRAD_SYSTEM_LIBS setupapi winmm)  # the serial ports' names, the 1 ms timer

# One program with no DLLs of the compiler's: the C++, GCC and thread
# runtimes are linked in statically.
add_link_options(-static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic)
# Windows' wide APIs and the Unicode text of Windows 7 and later.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 __USE_MINGW_ANSI_STDIO=1)

# Every program of the build beside the DLL it needs, as in the package.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
file(COPY ${ZEPRAD_WIN_PQ_DLL} DESTINATION ${CMAKE_BINARY_DIR})
