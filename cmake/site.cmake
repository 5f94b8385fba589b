# The page and what serves it, on both systems: builds frontend/ when its sources change, embeds
# frontend/dist and the page runtime scripts into the executables (tallyglass_site,
# tallyglass_shell_common), and the server of the page, its calls and its events without any
# window. Included by cmake/page.cmake (Linux) and cmake/windows.cmake.
if(WIN32)
  set(EMBED_OBJECT_FORMAT COFF)
else()
  set(EMBED_OBJECT_FORMAT ELF)
endif()
find_program(NPM npm REQUIRED)

set(FRONTEND_DIR ${PROJECT_SOURCE_DIR}/frontend)
set(FRONTEND_DIST ${FRONTEND_DIR}/dist)
file(GLOB_RECURSE FRONTEND_SOURCES CONFIGURE_DEPENDS
  ${FRONTEND_DIR}/src/* ${FRONTEND_DIR}/public/*)
file(GLOB FRONTEND_CONFIG CONFIGURE_DEPENDS
  ${FRONTEND_DIR}/index.html ${FRONTEND_DIR}/package.json ${FRONTEND_DIR}/*.config.*
  ${FRONTEND_DIR}/tsconfig*.json ${FRONTEND_DIR}/*.d.ts)

# The page build writes dist/index.html last among what it rewrites every time, so that file
# stands for the whole tree in both build trees (build/ and build/test/) at once.
add_custom_command(
  OUTPUT ${FRONTEND_DIST}/index.html
  COMMAND ${PROJECT_SOURCE_DIR}/tools/build-page
  DEPENDS ${FRONTEND_SOURCES} ${FRONTEND_CONFIG} ${FRONTEND_DIR}/package-lock.json
          ${PROJECT_SOURCE_DIR}/tools/build-page
  WORKING_DIRECTORY ${FRONTEND_DIR}
  COMMENT "Building the page (frontend/dist)"
  USES_TERMINAL
  VERBATIM)

set(EMBED_DIR ${CMAKE_CURRENT_BINARY_DIR}/embedded)
file(MAKE_DIRECTORY ${EMBED_DIR})
set(RUNTIME_DIR ${PROJECT_SOURCE_DIR}/src/shell/runtime)
file(GLOB RUNTIME_SCRIPTS CONFIGURE_DEPENDS ${RUNTIME_DIR}/*.js)

add_custom_command(
  OUTPUT ${EMBED_DIR}/embedded_Site.S ${EMBED_DIR}/embedded_Site.cpp
  COMMAND ${CMAKE_COMMAND} -DROOT=${FRONTEND_DIST} -DNAME=Site -DOUT_DIR=${EMBED_DIR}
          -DOBJECT_FORMAT=${EMBED_OBJECT_FORMAT} -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
  DEPENDS ${FRONTEND_DIST}/index.html ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
  COMMENT "Embedding frontend/dist"
  VERBATIM)
add_custom_command(
  OUTPUT ${EMBED_DIR}/embedded_Runtime.S ${EMBED_DIR}/embedded_Runtime.cpp
  COMMAND ${CMAKE_COMMAND} -DROOT=${RUNTIME_DIR} -DNAME=Runtime -DOUT_DIR=${EMBED_DIR}
          -DOBJECT_FORMAT=${EMBED_OBJECT_FORMAT} -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
  DEPENDS ${RUNTIME_SCRIPTS} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
  COMMENT "Embedding the page runtime scripts"
  VERBATIM)
# The assembler does not report the files it .incbin's; their time stamps are watched here.
set_source_files_properties(${EMBED_DIR}/embedded_Runtime.S PROPERTIES OBJECT_DEPENDS
  "${RUNTIME_SCRIPTS}")
set_source_files_properties(${EMBED_DIR}/embedded_Site.S PROPERTIES OBJECT_DEPENDS
  "${FRONTEND_DIST}/index.html")

# The page runtime scripts and what serves the page and the calls, without GTK: shared by the
# program, the dev host and the tests.
add_library(tallyglass_shell_common STATIC
  src/shell/asset_server.cpp src/shell/call_bridge.cpp src/shell/dev_server.cpp
  src/shell/event_stream.cpp src/shell/guarded_server.cpp src/shell/lifetime.cpp
  src/shell/request_head.cpp src/shell/app_window.cpp
  ${EMBED_DIR}/embedded_Runtime.S ${EMBED_DIR}/embedded_Runtime.cpp)
target_link_libraries(tallyglass_shell_common PUBLIC tallyglass_core PkgConfig::HTTPLIB)
if(WIN32)
  target_sources(tallyglass_shell_common PRIVATE src/shell/content_sniff_windows.cpp
                 src/shell/player_windows.cpp src/shell/socket_io_windows.cpp
                 src/shell/app_window_windows.cpp)
  # httplib's sockets; ShellExecuteW; the screen's DPI.
  target_link_libraries(tallyglass_shell_common PUBLIC ws2_32 shell32 gdi32)
else()
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
  target_sources(tallyglass_shell_common PRIVATE src/shell/content_sniff_linux.cpp
                 src/shell/socket_io_linux.cpp)
  target_link_libraries(tallyglass_shell_common PUBLIC PkgConfig::GIO)
endif()

# The built page.
add_library(tallyglass_site STATIC ${EMBED_DIR}/embedded_Site.S ${EMBED_DIR}/embedded_Site.cpp)
target_include_directories(tallyglass_site PRIVATE src)

