# The Windows build (cmake/mingw-w64.cmake): tallyglass.exe (the page in the player's browser),
# its installer and portable zip, tallyglass-cli.exe and, with TALLYGLASS_TESTS, the tests that
# run under Wine. Included by the top-level CMakeLists.txt after the core.

if(NOT TALLYGLASS_WINDOWS_DEPS OR NOT EXISTS "${TALLYGLASS_WINDOWS_DEPS}/versions.txt")
  message(FATAL_ERROR "TALLYGLASS_WINDOWS_DEPS must name the prefix tools/windows-deps printed")
endif()
# Which source package versions went into this build, beside what it built.
configure_file(${TALLYGLASS_WINDOWS_DEPS}/versions.txt ${CMAKE_BINARY_DIR}/dependency-versions.txt
               COPYONLY)
file(READ ${TALLYGLASS_WINDOWS_DEPS}/versions.txt versions)
message(STATUS "Windows dependencies from ${TALLYGLASS_WINDOWS_DEPS}:\n${versions}")

# The fake record service and the table fixtures build here too: the tests run them in-process.
add_subdirectory(tools/fake-records)

include(${PROJECT_SOURCE_DIR}/cmake/site.cmake)

# The player's program: a GUI-subsystem executable (no console window), symbols stripped.
add_executable(tallyglass src/main_windows.cpp)
target_link_libraries(tallyglass PRIVATE tallyglass_shell_common tallyglass_site)
target_link_options(tallyglass PRIVATE -mwindows -s)
add_subdirectory(packaging/windows)

# The executables go where `make windows` promises them.
set_target_properties(tallyglass tallyglass-cli tallyglass-gamedata PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(TALLYGLASS_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
