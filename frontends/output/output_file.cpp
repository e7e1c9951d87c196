// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/output/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

namespace vesmar {
namespace {

// The temporaries of this process, for the ending signals: each is removed before the process
// dies of the signal, so that an interrupted program leaves nothing behind.
constexpr int kSlots = 16;
char gTemporaries[kSlots][PATH_MAX + 1];
volatile sig_atomic_t gTaken[kSlots];
bool gHandlersSet = false;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeTemporariesAndDie(int signal) {
  for (int i = 0; i < kSlots; ++i) {
    if (gTaken[i] != 0) ::unlink(gTemporaries[i]);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void setHandlers() {
  if (gHandlersSet) return;
  gHandlersSet = true;
  for (int signal : kEndingSignals) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;  // left ignored
    action.sa_handler = removeTemporariesAndDie;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

// Holds the ending signals off while the list and the files it names change together.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : kEndingSignals) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &before_);
  }
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

int watch(const std::string& name) {
  if (name.size() > PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (gTaken[i] != 0) continue;
    std::memcpy(gTemporaries[i], name.c_str(), name.size() + 1);
    gTaken[i] = 1;
    setHandlers();
    return i;
  }
  return -1;
}

void forget(int& slot) {
  if (slot >= 0) gTaken[slot] = 0;
  slot = -1;
}

std::string failure(const std::string& path, int code) { return path + ": " + std::strerror(code); }

// DIR and NAME of a path; DIR is "." for a bare name, "/" at the root.
void split(const std::string& path, std::string& dir, std::string& name) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    dir = ".";
    name = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

std::string joined(const std::string& dir, const std::string& name) {
  return dir == "." ? name : dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The start of the temporaries' names for NAME, short enough to leave room for what follows.
std::string temporaryStem(const std::string& name) {
  constexpr size_t kMaxName = NAME_MAX - 8;
  return "." + name.substr(0, std::min(name.size(), kMaxName)) + ".";
}

bool isTemporaryOf(std::string_view entry, const std::string& stem) {
  if (entry.size() != stem.size() + 6 || !entry.starts_with(stem)) return false;
  for (char c : entry.substr(stem.size())) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter) return false;
  }
  return true;
}

// Removes what earlier runs left of NAME's temporaries in DIR: files of ours by that pattern that
// no process holds the lock of any longer and that are not brand new (a writer takes its lock
// a moment after it has created the file).
void tidyStaleTemporaries(const std::string& dir, const std::string& name) {
  const std::string stem = temporaryStem(name);
  DIR* folder = ::opendir(dir.c_str());
  if (folder == nullptr) return;
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(folder)) {
    if (isTemporaryOf(entry->d_name, stem)) found.emplace_back(entry->d_name);
  }
  const int dirFd = ::dirfd(folder);
  const std::time_t now = std::time(nullptr);
  for (const std::string& entry : found) {
    const int fd = ::openat(dirFd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat info {
    }, again{};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && now - info.st_mtime > 5 &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dirFd, entry.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 &&
        again.st_ino == info.st_ino && again.st_dev == info.st_dev) {
      ::unlinkat(dirFd, entry.c_str(), 0);
    }
    ::close(fd);
  }
  ::closedir(folder);
}

mode_t creationMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool OutputFile::open(const std::string& path, bool mayStream, std::string& error) {
  discard();
  path_ = path;
  if (path.empty()) {
    error = "an empty file name";
    return false;
  }
  if (path == "-") {
    if (!mayStream) {
      error = "-: this output cannot be written to standard output";
      return false;
    }
    fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0) {
      error = failure("standard output", errno);
      return false;
    }
    direct_ = true;
    return true;
  }

  // What the name leads to, links followed.
  target_ = path;
  struct stat info {};
  bool exists = ::stat(path.c_str(), &info) == 0;
  if (!exists) {
    const int code = errno;
    struct stat link {};
    if (code != ENOENT) {
      error = failure(path, code);
      return false;
    }
    if (::lstat(path.c_str(), &link) == 0) {
      error = path + ": a link to a file that does not exist";
      return false;
    }
  }
  if (exists && S_ISDIR(info.st_mode)) {
    error = failure(path, EISDIR);
    return false;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    // Written straight to, through the name as given (/dev/stdout leads to whatever standard
    // output is): a terminal, /dev/null, a pipe someone reads. Never removed.
    if (!S_ISCHR(info.st_mode) && !S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode)) {
      error = path + ": not a file, a character device or a pipe";
      return false;
    }
    fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
      error = errno == ENXIO && S_ISFIFO(info.st_mode) ? path + ": a pipe that nobody reads" : failure(path, errno);
      return false;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    writing_ = path;
    direct_ = true;
    return true;
  }
  // A link to a file: the file is replaced, and the link stays.
  struct stat link {};
  if (exists && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
      error = failure(path, errno);
      return false;
    }
    target_ = resolved;
    std::free(resolved);
  }

  std::string dir, name;
  split(target_, dir, name);
  if (name.empty() || name == "." || name == "..") {
    error = failure(path, EISDIR);
    return false;
  }
  struct stat folder {};
  if (::stat(dir.c_str(), &folder) != 0) {
    error = failure(path, errno);
    return false;
  }
  if (exists) {
    // What could not be written over before is not replaced now either; in a sticky folder
    // (/tmp) another user's file cannot be replaced at all.
    if (::access(target_.c_str(), W_OK) != 0) {
      error = failure(path, errno);
      return false;
    }
    const uid_t me = ::geteuid();
    if ((folder.st_mode & S_ISVTX) != 0 && me != 0 && info.st_uid != me && folder.st_uid != me) {
      error = path + ": " + std::strerror(EPERM) + " (another user's file in a sticky folder)";
      return false;
    }
  }

  tidyStaleTemporaries(dir, name);
  const std::string pattern = joined(dir, temporaryStem(name) + "XXXXXX");
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  {
    // A signal that comes while the file is created waits until it is known to the handler.
    const EndingSignalsHeld held;
    fd_ = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd_ < 0) {
      error = failure(path, errno);
      return false;
    }
    writing_ = temporary.data();
    slot_ = watch(writing_);
  }
  ::flock(fd_, LOCK_EX | LOCK_NB);
  // The permissions of the file it replaces, or those a file gets when it is simply created.
  if (exists) {
    ::fchmod(fd_, info.st_mode & 07777);
    if (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) {
      [[maybe_unused]] const int kept = ::fchown(fd_, info.st_uid, info.st_gid);
    }
  } else {
    ::fchmod(fd_, creationMode());
  }
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (fd_ < 0) {
    error = "the file is not open";
    return false;
  }
  if (direct_) {
    const int code = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    if (code != 0) error = std::strerror(code);
    return code == 0;
  }
  int code = 0;
  {
    const EndingSignalsHeld held;
    if (::rename(writing_.c_str(), target_.c_str()) != 0) {
      code = errno;
      ::unlink(writing_.c_str());
    }
    forget(slot_);
  }
  ::close(fd_);
  fd_ = -1;
  writing_.clear();
  if (code != 0) error = std::string("the finished file could not take its name: ") + std::strerror(code);
  return code == 0;
}

void OutputFile::discard() {
  if (fd_ < 0) return;
  if (!direct_) {
    const EndingSignalsHeld held;
    ::unlink(writing_.c_str());
    forget(slot_);
  }
  ::close(fd_);
  fd_ = -1;
  direct_ = false;
  writing_.clear();
}

}  // namespace vesmar
