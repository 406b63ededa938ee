# Run at install time: creates the settings database only where none is,
# so a reinstall keeps the user's memories.
#   KORVALINTH_INITDB  the korvalinth-initdb executable
#   KORVALINTH_DB      the database path below the install folder (DESTDIR is added here)
set(db "$ENV{DESTDIR}${KORVALINTH_DB}")
get_filename_component(dir "${db}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
if(EXISTS "${db}" OR IS_SYMLINK "${db}")
  message(STATUS "Keeping: ${db}")
  return()
endif()
execute_process(COMMAND "${KORVALINTH_INITDB}" "${db}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "korvalinth-initdb failed for ${db}")
endif()
message(STATUS "Installing: ${db}")
# A new installation greets its user once: the first-run marker is 14 bytes.
set(marker "${dir}/FirstTimeRun.txt")
if(NOT EXISTS "${marker}")
  file(WRITE "${marker}" "First Time Run")
  message(STATUS "Installing: ${marker}")
endif()
