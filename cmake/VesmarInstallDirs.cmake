# SPDX-License-Identifier: GPL-2.0-or-later
# Where an install puts things, under any prefix: the programs with the other games
# (games/, so /usr/games under /usr), their data in share/games/vesmar, the rest where
# GNUInstallDirs says. The programs find their data from their own place (the prefix is their
# directory less the program directory they were installed in), so an installed tree may be
# moved; the configured absolute directory is the fallback.
include(GNUInstallDirs)
set(VESMAR_INSTALL_GAMESDIR "games" CACHE STRING "Where the programs go, relative to the prefix")
set(VESMAR_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/games/vesmar" CACHE STRING
    "Where the data file goes, relative to the prefix")
# The libretro core and its .info file where Debian's RetroArch and its cores keep theirs
# (under /usr: lib/<multiarch>/libretro and share/libretro/info).
set(VESMAR_INSTALL_LIBRETRODIR "${CMAKE_INSTALL_LIBDIR}/libretro" CACHE STRING
    "Where the libretro core goes, relative to the prefix")
set(VESMAR_INSTALL_LIBRETROINFODIR "${CMAKE_INSTALL_DATADIR}/libretro/info" CACHE STRING
    "Where the libretro core's .info file goes, relative to the prefix")
# The id of the menu entry, the icon and the AppStream file.
set(VESMAR_APP_ID "io.github.vesmar.vesmar")

foreach(dir GAMESDIR DATADIR)
  if(IS_ABSOLUTE "${VESMAR_INSTALL_${dir}}")
    set(VESMAR_FULL_${dir} "${VESMAR_INSTALL_${dir}}")
  else()
    set(VESMAR_FULL_${dir} "${CMAKE_INSTALL_PREFIX}/${VESMAR_INSTALL_${dir}}")
  endif()
endforeach()
set(VESMAR_DATA_DIR "${VESMAR_FULL_DATADIR}")
# The data directory within the prefix, for a program to find it from its own place (empty
# when the data directory was given as an absolute path: then only that one is used).
if(IS_ABSOLUTE "${VESMAR_INSTALL_DATADIR}")
  set(VESMAR_DATA_DIR_IN_PREFIX "")
else()
  set(VESMAR_DATA_DIR_IN_PREFIX "${VESMAR_INSTALL_DATADIR}")
endif()

# Installs a program of the tree into DIR (relative to the prefix, e.g. ${VESMAR_INSTALL_GAMESDIR}
# or libexec/...). The programs learn every such directory, so that each finds the data from
# wherever it was installed, also in a moved tree.
function(vesmar_install_program target dir)
  install(TARGETS ${target} RUNTIME DESTINATION ${dir})
  get_property(dirs TARGET vesmar_services PROPERTY VESMAR_PROGRAM_DIRS)
  if(NOT IS_ABSOLUTE "${dir}" AND NOT dir IN_LIST dirs)
    set_property(TARGET vesmar_services APPEND PROPERTY VESMAR_PROGRAM_DIRS "${dir}")
  endif()
endfunction()
