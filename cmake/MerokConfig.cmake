# find_package(Merok) for power authors.
#
#   find_package(Merok REQUIRED)
#   merok_add_power(mypower mypower.cpp)
#
# builds mypower.power, a module that compiles against the installed headers
# and links nothing of the interpreter: the machine's symbols are resolved
# from the merok executable, which exports them. Copy the module into a folder
# merok searches (MEROK_POWER_PATH, powers/ beside merok, or
# MEROK_POWERS_DIR, the installed powers folder).
#
# Also set: MEROK_EXECUTABLE (the installed merok), MEROK_INCLUDE_DIRS and
# the interface target Merok::power that merok_add_power links.

# This file lives in PREFIX/lib/cmake/Merok; everything is found from there,
# so an installed tree can be moved (or staged with DESTDIR) as a whole.
get_filename_component(_merok_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

set(MEROK_EXECUTABLE "${_merok_prefix}/bin/merok")
set(MEROK_POWERS_DIR "${_merok_prefix}/lib/merok/powers")
# merok/power.h is found as <merok/power.h>; the interpreter headers it
# brings in (vm/vm.h, ...) sit beside it in include/merok.
set(MEROK_INCLUDE_DIRS "${_merok_prefix}/include" "${_merok_prefix}/include/merok")

if(NOT TARGET Merok::power)
  add_library(Merok::power INTERFACE IMPORTED)
  set_target_properties(Merok::power PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${MEROK_INCLUDE_DIRS}"
    INTERFACE_COMPILE_FEATURES cxx_std_20)
endif()

# merok_add_power(NAME SOURCE...): the module NAME.power.
function(merok_add_power name)
  if(NOT ARGN)
    message(FATAL_ERROR "merok_add_power(${name}): give at least one source file")
  endif()
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE Merok::power)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".power"
    CXX_EXTENSIONS OFF
    CXX_VISIBILITY_PRESET hidden)
endfunction()

unset(_merok_prefix)
