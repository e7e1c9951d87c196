#include "services/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vesmar {

DataFile readDataFile(const char* name, uint64_t maxBytes) {
  DataFile result;
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    // Create it empty, never truncating one that appeared meanwhile, then read it as found.
    const int created = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (created >= 0) ::close(created);
    if (created >= 0 || errno == EEXIST) fd = ::open(name, O_RDONLY | O_CLOEXEC);
  }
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

}  // namespace vesmar
