// SPDX-License-Identifier: GPL-2.0-or-later
// The data file's search and reading on a POSIX system: the environment, /proc/self/exe and
// plain file descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "services/data_file.h"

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
  // The program directories, separated by ':'.
  const std::string_view dirs = VESMAR_INSTALL_PROGRAM_DIRS;
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    if (end > start) in.programDirs.emplace_back(dirs.substr(start, end - start));
    start = end + 1;
  }
  in.dataDir = VESMAR_INSTALL_DATA_DIR;
  in.configuredDir = VESMAR_CONFIGURED_DATA_DIR;
#endif
  return in;
}

std::vector<DataFilePlace> dataFilePlaces(const std::string& name, const DataFileSearchInputs& inputs) {
  return dataFilePlaces(name, inputs, isDirectoryOnDisk);
}

bool placeExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

namespace {

// Why a path that names something cannot be opened, in the words the report uses.
std::string openProblem(const char* path, int code) {
  struct stat info {};
  if ((code == ENOENT || code == ELOOP) && ::lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
    return code == ENOENT ? "a broken link (to a file that does not exist)"
                          : "a broken link (it leads round in a loop)";
  }
  return std::strerror(code);
}

}  // namespace

DataFile readDataFile(const char* path, uint64_t maxBytes) {
  DataFile result;
  // Opened without waiting: a pipe or a device of that name would block the open (or every
  // read after it) for as long as nobody writes to it. Only a plain file is read.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    result.error = openProblem(path, errno);
    return result;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    result.error = std::strerror(errno);
    ::close(fd);
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.error = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    ::close(fd);
    return result;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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

}  // namespace vesmar
