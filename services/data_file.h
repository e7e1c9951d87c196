// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where the data file is found, and how it is read. One search for every program that plays
// the show: the first place where a file of that name exists is the one used, good or not,
// and nothing is ever created.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/services.h"

namespace vesmar {

// The search in a few lines, for the programs' --help.
#ifdef _WIN32
inline constexpr const char* kDataFileSearchSummary =
    "The data file vesmar.bin is taken from the first of these that has one: the program's\n"
    "own folder; the working directory; %VESMAR_DATA% (the file, or a folder holding it);\n"
    "%LOCALAPPDATA%\\vesmar.\n";
#else
inline constexpr const char* kDataFileSearchSummary =
    "The data file vesmar.bin is taken from the first of these that has one: the working\n"
    "directory; $VESMAR_DATA (the file, or a directory holding it); $XDG_DATA_HOME/vesmar\n"
    "(~/.local/share/vesmar); games/vesmar in each $XDG_DATA_DIRS entry (/usr/local/share,\n"
    "/usr/share); the installed copy beside the program; the directory it was built for.\n";
#endif

// What the search looks at, taken from the process (see processSearchInputs) or given by a test.
struct DataFileSearchInputs {
  std::optional<std::string> vesmarData;    // $VESMAR_DATA: a file, or a directory holding the file
  std::optional<std::string> xdgDataHome;   // $XDG_DATA_HOME
  std::optional<std::string> xdgDataDirs;   // $XDG_DATA_DIRS
  std::optional<std::string> home;          // $HOME
  std::optional<std::string> localAppData;  // %LOCALAPPDATA% (Windows)
  std::string program;                      // the running program's own path (empty: unknown)
  // Where an install puts programs and the data, relative to its prefix ("games",
  // "share/games/vesmar"): a program found in PREFIX/games looks in PREFIX/share/games/vesmar.
  std::vector<std::string> programDirs;
  std::string dataDir;
  std::string configuredDir;  // the absolute data directory the build was configured with
};

// One place the file may be: its path and where that path came from.
struct DataFilePlace {
  std::string path;
  std::string from;
};

// The inputs of this process: its environment, its own path and the build's directories
// (data_file_posix.cpp or data_file_windows.cpp).
DataFileSearchInputs processSearchInputs();

// The places, in the order they are tried: the working directory; $VESMAR_DATA;
// $XDG_DATA_HOME/vesmar (default ~/.local/share/vesmar) and each $XDG_DATA_DIRS entry's
// games/vesmar (default /usr/local/share, /usr/share); beside the program (when it sits in one
// of the install's program directories); the configured directory. Relative XDG entries are ignored, as XDG says; a
// path met twice is kept once. `isDirectory` tells whether $VESMAR_DATA names a directory.
std::vector<DataFilePlace> dataFilePlaces(const std::string& name, const DataFileSearchInputs& inputs,
                                          bool (*isDirectory)(const std::string&));
// Windows' order: the program's own folder, the working directory, %VESMAR_DATA%, then
// %LOCALAPPDATA%\vesmar. A program is unpacked from a zip into a folder of its own, so the copy
// beside it is the one that belongs to it.
std::vector<DataFilePlace> windowsDataFilePlaces(const std::string& name, const DataFileSearchInputs& inputs,
                                                 bool (*isDirectory)(const std::string&));
// This system's places, with the directories looked at on disk.
std::vector<DataFilePlace> dataFilePlaces(const std::string& name, const DataFileSearchInputs& inputs);

// Whether something of that name exists at PATH (a file, a directory, anything; a link even
// when it leads nowhere).
bool placeExists(const std::string& path);

// Opens PATH (UTF-8) for reading only, without blocking; the contents are read when PATH is a
// plain file (not a directory, a pipe or a device) and its length is at most maxBytes.
DataFile readDataFile(const char* path, uint64_t maxBytes);

// The outcome of a search: the file as read from the first place that has one (`found` is its
// index in `places`), or nothing found at all.
struct DataFileLookup {
  std::vector<DataFilePlace> places;
  std::optional<size_t> found;
  DataFile file;
};

// Tries the places in order. A place "has" the file when something of that name exists there
// (placeExists: a broken link counts, to be reported as broken rather than passed over); that
// one is read and the search ends, whatever it holds.
DataFileLookup findDataFile(std::vector<DataFilePlace> places, uint64_t maxBytes);

// What went wrong for a file that should be `expectedBytes` long, as one line: the file's
// path and its problem, or that none was found. Empty when the file is fine.
std::string dataFileProblem(const DataFileLookup& lookup, uint64_t expectedBytes);
// The report of a failed start for stderr: "PROGRAM: MESSAGE (problem)" and, when none was
// found, every place looked in, in order, one a line.
std::string dataFileFailureReport(const std::string& program, const std::string& message, const DataFileLookup& lookup,
                                  uint64_t expectedBytes);

}  // namespace vesmar
