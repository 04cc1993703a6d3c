# What `make install` (cmake --install) puts under the prefix:
#   bin/merok                      the interpreter
#   lib/merok/powers/*.power       the powers this project builds (not its test powers)
#   include/merok/                 merok/power.h and the interpreter headers it brings in
#   lib/cmake/Merok/               find_package(Merok), giving merok_add_power
#   share/man/man1/merok.1         the manual page
#   share/merok/                   editor support (Vim, TextMate / VS Code)
# The folders are fixed below the prefix: the interpreter looks for installed
# powers in PREFIX/lib/merok/powers, and the CMake package finds its headers
# relative to itself.
include(CMakePackageConfigHelpers)

install(TARGETS merok RUNTIME DESTINATION bin)

# The test powers exist for the tests (one of them is broken on purpose).
get_directory_property(_merok_test_powers DIRECTORY ${CMAKE_SOURCE_DIR}/powers DEFINITION MEROK_TEST_POWERS)
set(_merok_power_excludes)
foreach(power ${_merok_test_powers})
  list(APPEND _merok_power_excludes PATTERN "${power}.power" EXCLUDE)
endforeach()
install(DIRECTORY ${MEROK_POWERS_DIR}/ DESTINATION lib/merok/powers
  USE_SOURCE_PERMISSIONS
  FILES_MATCHING PATTERN "*.power" ${_merok_power_excludes})

install(FILES ${CMAKE_SOURCE_DIR}/include/merok/power.h DESTINATION include/merok)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/src/ DESTINATION include/merok
  FILES_MATCHING PATTERN "*.h")

write_basic_package_version_file(${CMAKE_BINARY_DIR}/MerokConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/MerokConfig.cmake ${CMAKE_BINARY_DIR}/MerokConfigVersion.cmake
  DESTINATION lib/cmake/Merok)

install(FILES ${CMAKE_SOURCE_DIR}/docs/merok.1 DESTINATION share/man/man1)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/editors/ DESTINATION share/merok)
