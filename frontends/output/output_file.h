// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// An output file as the programs write one: under a temporary name beside its own, created
// exclusively, and given its name only when it is complete. Until then an older file of that
// name stays as it was; a failed or interrupted write removes the temporary and nothing else.
//
// Not every output is a file in a folder: "-" is standard output (for the outputs that can be
// written front to back), and a character device or a pipe already there is written straight
// to. Neither is ever removed.
//
// The temporary is ".NAME.XXXXXX" in the folder of NAME. The ending signals (SIGINT, SIGTERM,
// SIGHUP) remove every temporary of the process before it dies of them. After SIGKILL or a
// crash the temporary stays; the next output of the same name removes the ones no process is
// writing any longer (each writer holds a lock on its own).
#include <string>

namespace vesmar {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { discard(); }  // unfinished: the temporary is removed

  // Makes ready to write `path`: creates its temporary, or opens standard output or the device.
  // `mayStream`: "-" means standard output (otherwise it is refused). On failure `error` says
  // "PATH: what is wrong".
  bool open(const std::string& path, bool mayStream, std::string& error);

  bool isOpen() const { return fd_ >= 0; }
  // Where the bytes go: the temporary, standard output or the device. Stays open until
  // commit() or discard(); a writer that closes what it writes with takes a dup() of it.
  int fd() const { return fd_; }
  // The path the bytes go to for a library that opens files by name: the temporary's, or the
  // device's; empty for standard output.
  const std::string& writingPath() const { return writing_; }
  // The name as given.
  const std::string& path() const { return path_; }
  // Written straight to standard output or a device, not through a temporary.
  bool direct() const { return direct_; }

  // The output is complete: the temporary takes the name, over an older file of that name.
  // On failure `error` says what went wrong (without the path) and the temporary is removed.
  bool commit(std::string& error);
  // The output is given up: the temporary is removed (a device or standard output is only
  // closed).
  void discard();

 private:
  std::string path_;
  std::string target_;   // the file that is replaced: path_, or where a link at path_ points
  std::string writing_;  // the temporary, or the device
  int fd_ = -1;
  bool direct_ = false;
  int slot_ = -1;  // in the list the ending signals clean up
};

}  // namespace vesmar
