// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/data_file.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace vesmar {
namespace {

namespace fs = std::filesystem;

// DIR/NAME, keeping DIR as it was spelt.
std::string joined(const std::string& dir, const std::string& name) {
  // An empty dir gives the bare name, and a trailing slash isn't doubled: "/usr/share/" and
  // "/usr/share" lead to the same path, which lets addPlace spot the repeat.
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool isAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

// The entries of a list separated by ':', empty ones included.
std::vector<std::string> entries(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  // With <=, a list ending in ':' still yields its last, empty entry: "a:" gives "a" and "". A
  // failed find is clamped to the list's size, so start then passes the end and the loop stops.
  while (start <= list.size()) {
    const size_t end = std::min(list.find(':', start), list.size());
    out.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A place to look, unless it is one already listed.
void addPlace(std::vector<DataFilePlace>& places, std::string path, std::string from) {
  // Paths are compared as spelt, not resolved on disk. The earlier entry stays, so a repeated path
  // keeps its first position and its first `from`.
  for (const DataFilePlace& p : places)
    if (p.path == path) return;
  places.push_back({std::move(path), std::move(from)});
}

}  // namespace

std::vector<DataFilePlace> dataFilePlaces(const std::string& name, const DataFileSearchInputs& in,
                                          bool (*isDirectory)(const std::string&)) {
  std::vector<DataFilePlace> places;
  auto add = [&](std::string path, std::string from) { addPlace(places, std::move(path), std::move(from)); };
  // Added without a condition, so the list always has a first entry and that entry ends in `name`;
  // dataFileProblem takes the file's name from there.
  add("./" + name, "the working directory");
  if (in.vesmarData && !in.vesmarData->empty()) {
    const std::string& v = *in.vesmarData;
    // A value that is no directory is taken as the file itself, even if nothing exists there;
    // findDataFile then moves on to the next place.
    add(isDirectory(v) ? joined(v, name) : v, "$VESMAR_DATA");
  }
  // A relative or empty $XDG_DATA_HOME falls through to $HOME, just as an unset one does.
  if (in.xdgDataHome && isAbsolute(*in.xdgDataHome)) {
    add(joined(joined(*in.xdgDataHome, "vesmar"), name), "$XDG_DATA_HOME");
  } else if (in.home && isAbsolute(*in.home)) {
    add(joined(joined(*in.home, ".local/share/vesmar"), name), "$XDG_DATA_HOME unset: ~/.local/share");
  }
  // Set but empty counts as unset and brings in the default list.
  const bool dirsGiven = in.xdgDataDirs && !in.xdgDataDirs->empty();
  for (const std::string& dir :
       entries(dirsGiven ? std::string_view(*in.xdgDataDirs) : "/usr/local/share/:/usr/share/"))
    if (isAbsolute(dir))
      add(joined(joined(dir, "games/vesmar"), name), dirsGiven ? "$XDG_DATA_DIRS" : "$XDG_DATA_DIRS unset");
  if (isAbsolute(in.program) && !in.dataDir.empty()) {
    // The install's prefix is what is left of the program's directory without the program
    // directory it sits in.
    const std::string dir = fs::path(in.program).parent_path().lexically_normal().string();
    for (const std::string& programDir : in.programDirs) {
      const std::string tail = "/" + programDir;
      // The slash in `tail` makes it match a whole directory name: "/opt/mygames" does not end in
      // "/games". The strict > demands a non-empty prefix, as an empty one would turn the joined
      // path into a relative one. For /usr/games/vesmar with "games" and "share/games/vesmar", the
      // prefix is /usr and the place /usr/share/games/vesmar/NAME.
      if (dir.size() > tail.size() && dir.ends_with(tail)) {
        add(joined(joined(dir.substr(0, dir.size() - tail.size()), in.dataDir), name), "beside the program");
      }
    }
  }
  if (isAbsolute(in.configuredDir)) add(joined(in.configuredDir, name), "the installed data directory");
  return places;
}

std::vector<DataFilePlace> windowsDataFilePlaces(const std::string& name, const DataFileSearchInputs& in,
                                                 bool (*isDirectory)(const std::string&)) {
  std::vector<DataFilePlace> places;
  auto add = [&](std::string path, std::string from) { addPlace(places, std::move(path), std::move(from)); };
  auto inDir = [](const std::string& dir, const std::string& file) {
    if (dir.empty() || dir.back() == '\\' || dir.back() == '/') return dir + file;
    return dir + "\\" + file;
  };
  // Either separator counts. An unknown (empty) program path has none, so this place is left out.
  const size_t slash = in.program.find_last_of("\\/");
  if (slash != std::string::npos) add(inDir(in.program.substr(0, slash), name), "beside the program");
  add(".\\" + name, "the working directory");
  if (in.vesmarData && !in.vesmarData->empty()) {
    const std::string& v = *in.vesmarData;
    add(isDirectory(v) ? inDir(v, name) : v, "%VESMAR_DATA%");
  }
  if (in.localAppData && !in.localAppData->empty()) {
    add(inDir(inDir(*in.localAppData, "vesmar"), name), "%LOCALAPPDATA%\\vesmar");
  }
  return places;
}

DataFileLookup findDataFile(std::vector<DataFilePlace> places, uint64_t maxBytes) {
  DataFileLookup lookup;
  lookup.places = std::move(places);
  for (size_t i = 0; i < lookup.places.size(); ++i) {
    if (!placeExists(lookup.places[i].path)) continue;
    lookup.found = i;
    // A file longer than maxBytes comes back with its length but no bytes, so dataFileProblem can
    // still report the size.
    lookup.file = readDataFile(lookup.places[i].path.c_str(), maxBytes);
    return lookup;
  }
  lookup.file.error = "not found";
  return lookup;
}

std::string dataFileProblem(const DataFileLookup& lookup, uint64_t expectedBytes) {
  if (!lookup.found) {
    // The first place is used because a $VESMAR_DATA path further down may end in some other file
    // name.
    const std::string name =
        lookup.places.empty() ? "the data file" : fs::path(lookup.places.front().path).filename().string();
    return name + " not found";
  }
  const std::string& path = lookup.places[*lookup.found].path;
  const DataFile& file = lookup.file;
  // Must come before the length checks: a file that could not be opened has no length to judge,
  // only its error.
  if (!file.opened) return path + ": " + file.error;
  if (file.length == expectedBytes) return "";
  if (file.length == 0) return path + ": the file is empty, " + std::to_string(expectedBytes) + " bytes expected";
  return path + ": " + std::to_string(file.length) + " bytes, " + std::to_string(expectedBytes) + " expected";
}

// The caller decides that the start failed: a lookup without a problem would still give a report,
// with nothing between the parentheses.
std::string dataFileFailureReport(const std::string& program, const std::string& message, const DataFileLookup& lookup,
                                  uint64_t expectedBytes) {
  std::string out = program + ": " + message + " (" + dataFileProblem(lookup, expectedBytes) + ")\n";
  if (lookup.found) return out;
  out += program + ": looked in these places, in this order:\n";
  for (const DataFilePlace& p : lookup.places) out += program + ":   " + p.path + " (" + p.from + ")\n";
  return out;
}

}  // namespace vesmar
