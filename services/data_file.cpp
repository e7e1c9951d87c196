#include "services/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace vesmar {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool isDirectoryOnDisk(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// DIR/NAME, keeping DIR as it was spelt.
std::string joined(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool isAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

// The entries of a list separated by ':', empty ones included.
std::vector<std::string> entries(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(':', start), list.size());
    out.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

DataFileSearchInputs processSearchInputs() {
  DataFileSearchInputs in;
  in.vesmarData = environment("VESMAR_DATA");
  in.xdgDataHome = environment("XDG_DATA_HOME");
  in.xdgDataDirs = environment("XDG_DATA_DIRS");
  in.home = environment("HOME");
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) in.program = self.string();
#ifdef VESMAR_INSTALL_PROGRAM_DIRS
  for (std::string& dir : entries(VESMAR_INSTALL_PROGRAM_DIRS))
    if (!dir.empty()) in.programDirs.push_back(std::move(dir));
  in.dataDir = VESMAR_INSTALL_DATA_DIR;
  in.configuredDir = VESMAR_CONFIGURED_DATA_DIR;
#endif
  return in;
}

std::vector<DataFilePlace> dataFilePlaces(const std::string& name, const DataFileSearchInputs& in,
                                          bool (*isDirectory)(const std::string&)) {
  std::vector<DataFilePlace> places;
  auto add = [&](std::string path, std::string from) {
    for (const DataFilePlace& p : places)
      if (p.path == path) return;
    places.push_back({std::move(path), std::move(from)});
  };
  add("./" + name, "the working directory");
  if (in.vesmarData && !in.vesmarData->empty()) {
    const std::string& v = *in.vesmarData;
    add(isDirectory(v) ? joined(v, name) : v, "$VESMAR_DATA");
  }
  if (in.xdgDataHome && isAbsolute(*in.xdgDataHome)) {
    add(joined(joined(*in.xdgDataHome, "vesmar"), name), "$XDG_DATA_HOME");
  } else if (in.home && isAbsolute(*in.home)) {
    add(joined(joined(*in.home, ".local/share/vesmar"), name), "$XDG_DATA_HOME unset: ~/.local/share");
  }
  const bool dirsGiven = in.xdgDataDirs && !in.xdgDataDirs->empty();
  for (const std::string& dir : entries(dirsGiven ? std::string_view(*in.xdgDataDirs) : "/usr/local/share/:/usr/share/"))
    if (isAbsolute(dir)) add(joined(joined(dir, "games/vesmar"), name), dirsGiven ? "$XDG_DATA_DIRS" : "$XDG_DATA_DIRS unset");
  if (isAbsolute(in.program) && !in.dataDir.empty()) {
    // The install's prefix is what is left of the program's directory without the program
    // directory it sits in.
    const std::string dir = fs::path(in.program).parent_path().lexically_normal().string();
    for (const std::string& programDir : in.programDirs) {
      const std::string tail = "/" + programDir;
      if (dir.size() > tail.size() && dir.ends_with(tail)) {
        add(joined(joined(dir.substr(0, dir.size() - tail.size()), in.dataDir), name), "beside the program");
      }
    }
  }
  if (isAbsolute(in.configuredDir)) add(joined(in.configuredDir, name), "the installed data directory");
  return places;
}

std::vector<DataFilePlace> dataFilePlaces(const std::string& name, const DataFileSearchInputs& inputs) {
  return dataFilePlaces(name, inputs, isDirectoryOnDisk);
}

DataFile readDataFile(const char* path, uint64_t maxBytes) {
  DataFile result;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = std::strerror(errno);
    return result;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    result.error = std::strerror(errno);
    ::close(fd);
    return result;
  }
  if (S_ISDIR(info.st_mode)) {
    result.error = std::strerror(EISDIR);
    ::close(fd);
    return result;
  }
  result.opened = true;
  result.length = static_cast<uint64_t>(info.st_size);
  if (result.length <= maxBytes) {
    result.bytes.resize(static_cast<size_t>(result.length));
    size_t got = 0;
    while (got < result.bytes.size()) {
      const ssize_t n = ::read(fd, result.bytes.data() + got, result.bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // A file that shrank while it was read is taken at the length it really had.
    result.bytes.resize(got);
    result.length = got;
  }
  ::close(fd);
  return result;
}

DataFileLookup findDataFile(std::vector<DataFilePlace> places, uint64_t maxBytes) {
  DataFileLookup lookup;
  lookup.places = std::move(places);
  for (size_t i = 0; i < lookup.places.size(); ++i) {
    struct stat info {};
    if (::stat(lookup.places[i].path.c_str(), &info) != 0) continue;
    lookup.found = i;
    lookup.file = readDataFile(lookup.places[i].path.c_str(), maxBytes);
    return lookup;
  }
  lookup.file.error = "not found";
  return lookup;
}

std::string dataFileProblem(const DataFileLookup& lookup, uint64_t expectedBytes) {
  if (!lookup.found) {
    const std::string name = lookup.places.empty() ? "the data file" : fs::path(lookup.places.front().path).filename().string();
    return name + " not found";
  }
  const std::string& path = lookup.places[*lookup.found].path;
  const DataFile& file = lookup.file;
  if (!file.opened) return path + ": " + file.error;
  if (file.length == expectedBytes) return "";
  if (file.length == 0) return path + ": the file is empty, " + std::to_string(expectedBytes) + " bytes expected";
  return path + ": " + std::to_string(file.length) + " bytes, " + std::to_string(expectedBytes) + " expected";
}

std::string dataFileFailureReport(const std::string& program, const std::string& message, const DataFileLookup& lookup,
                                  uint64_t expectedBytes) {
  std::string out = program + ": " + message + " (" + dataFileProblem(lookup, expectedBytes) + ")\n";
  if (lookup.found) return out;
  out += program + ": looked in these places, in this order:\n";
  for (const DataFilePlace& p : lookup.places) out += program + ":   " + p.path + " (" + p.from + ")\n";
  return out;
}

}  // namespace vesmar
