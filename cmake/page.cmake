# The page and the window shell on Linux: the page and its server (cmake/site.cmake), the window
# program (tallyglass) and the dev host (tallyglass-devhost).
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
include(${PROJECT_SOURCE_DIR}/cmake/site.cmake)

# The window: GTK 3 and WebKitGTK 4.1.
add_library(tallyglass_shell_gtk STATIC src/shell/window.cpp src/shell/frame.cpp
  src/shell/file_dialogs.cpp
  src/shell/software_rendering.cpp)
target_link_libraries(tallyglass_shell_gtk PUBLIC tallyglass_shell_common PkgConfig::GTK3
  PkgConfig::WEBKIT)

add_executable(tallyglass src/main.cpp)
target_link_libraries(tallyglass PRIVATE tallyglass_shell_gtk tallyglass_site)

add_executable(tallyglass-devhost src/devhost.cpp)
target_link_libraries(tallyglass-devhost PRIVATE tallyglass_shell_common tallyglass_site)
