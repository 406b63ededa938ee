# Run at install time: creates the settings database only where none is,
# so a reinstall keeps the user's memories.
#   KORVALINTH_INITDB  the korvalinth-initdb executable
#   KORVALINTH_DB      the database path below the install folder (DESTDIR is added here)
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/InstallNewFile.cmake")
set(db "$ENV{DESTDIR}${KORVALINTH_DB}")
get_filename_component(dir "${db}" DIRECTORY)
korvalinth_refuse_link("${dir}")
file(MAKE_DIRECTORY "${dir}")
korvalinth_refuse_link("${db}")
if(EXISTS "${db}")
  message(STATUS "Keeping: ${db}")
  return()
endif()
# The tool never replaces or follows what it finds at the path.
execute_process(COMMAND "${KORVALINTH_INITDB}" "${db}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "korvalinth-initdb failed for ${db}")
endif()
korvalinth_refuse_link("${db}")
message(STATUS "Installing: ${db}")
# A new installation greets its user once: the first-run marker is 14 bytes.
korvalinth_write_new_file("${dir}/FirstTimeRun.txt" "First Time Run")
