# Where an install puts things, under any prefix: the programs with the other games
# (games/, so /usr/games under /usr), their data in share/games/vesmar, the rest where
# GNUInstallDirs says. The programs find their data from their own place through a path
# relative to it, so an installed tree may be moved; the absolute directory is the fallback.
include(GNUInstallDirs)
set(VESMAR_INSTALL_GAMESDIR "games" CACHE STRING "Where the programs go, relative to the prefix")
set(VESMAR_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/games/vesmar" CACHE STRING
    "Where the data file goes, relative to the prefix")
# The id of the menu entry, the icon and the AppStream file.
set(VESMAR_APP_ID "io.github.vesmar.vesmar")

foreach(dir GAMESDIR DATADIR)
  if(IS_ABSOLUTE "${VESMAR_INSTALL_${dir}}")
    set(VESMAR_FULL_${dir} "${VESMAR_INSTALL_${dir}}")
  else()
    set(VESMAR_FULL_${dir} "${CMAKE_INSTALL_PREFIX}/${VESMAR_INSTALL_${dir}}")
  endif()
endforeach()
file(RELATIVE_PATH VESMAR_DATA_BESIDE_PROGRAM "${VESMAR_FULL_GAMESDIR}" "${VESMAR_FULL_DATADIR}")
set(VESMAR_DATA_DIR "${VESMAR_FULL_DATADIR}")
