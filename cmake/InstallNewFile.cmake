# Install-time helpers for the files the installation creates in the install
# folder and keeps on a reinstall. The folder belongs to the program's user,
# and the install runs as root: nothing is ever written through a link put in
# a file's place.

# Fails the install when path is a symbolic link.
function(korvalinth_refuse_link path)
  if(IS_SYMLINK "${path}")
    message(FATAL_ERROR "Refusing to install ${path}: it is a symbolic link. "
                        "Remove it and install again.")
  endif()
endfunction()

# Creates path with content when nothing is there; an existing file is kept.
function(korvalinth_write_new_file path content)
  korvalinth_refuse_link("${path}")
  if(EXISTS "${path}")
    message(STATUS "Keeping: ${path}")
    return()
  endif()
  get_filename_component(dir "${path}" DIRECTORY)
  string(RANDOM LENGTH 16 tag)
  set(tmp "${dir}/.korvalinth-install-${tag}")
  file(WRITE "${tmp}" "${content}")
  # A hard link: it never replaces, and never follows, what appeared meanwhile.
  file(RENAME "${tmp}" "${path}" NO_REPLACE RESULT result)
  file(REMOVE "${tmp}")
  if(result STREQUAL "NO_REPLACE")
    korvalinth_refuse_link("${path}")
    message(STATUS "Keeping: ${path}")
  elseif(NOT result STREQUAL "0")
    message(FATAL_ERROR "Cannot install ${path}: ${result}")
  else()
    message(STATUS "Installing: ${path}")
  endif()
endfunction()
