# Install-time helpers for what the installation writes into the install
# folder. The folder belongs to the program's user, and the install runs as
# root: nothing is ever written through a link put in the place of a file or
# a folder.

# Fails the install when path is a symbolic link.
function(korvalinth_refuse_link path)
  if(IS_SYMLINK "${path}")
    message(FATAL_ERROR "Refusing to install ${path}: it is a symbolic link. "
                        "Remove it and install again.")
  endif()
endfunction()

# Fails the install when root, or a folder or file on the way from root down
# to path, is a symbolic link.
function(korvalinth_refuse_links root path)
  korvalinth_refuse_link("${root}")
  file(RELATIVE_PATH rel "${root}" "${path}")
  string(REPLACE "/" ";" parts "${rel}")
  set(at "${root}")
  foreach(part IN LISTS parts)
    set(at "${at}/${part}")
    korvalinth_refuse_link("${at}")
  endforeach()
endfunction()

# Configure time: an install rule, to stand before the rules that write the
# given paths of the install folder, that refuses a link on the way to each.
function(korvalinth_install_refuse_links)
  set(root "\$ENV{DESTDIR}${KORVALINTH_INSTALL_DIR}")
  set(code "include(\"${CMAKE_CURRENT_FUNCTION_LIST_FILE}\")\n")
  foreach(rel IN LISTS ARGN)
    string(APPEND code "korvalinth_refuse_links(\"${root}\" \"${root}/${rel}\")\n")
  endforeach()
  install(CODE "${code}")
endfunction()

# Creates path with content when nothing is there; an existing file is kept.
function(korvalinth_write_new_file path content)
  get_filename_component(dir "${path}" DIRECTORY)
  korvalinth_refuse_link("${dir}")
  korvalinth_refuse_link("${path}")
  if(EXISTS "${path}")
    message(STATUS "Keeping: ${path}")
    return()
  endif()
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
