// SPDX-License-Identifier: GPL-2.0-or-later
// The data file's search and reading on Windows: the program's own folder from
// GetModuleFileNameW, the environment, and files opened by their UTF-8 names.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <string>

#include "services/data_file.h"

namespace vesmar {
namespace {

// Converts UTF-8 to UTF-16 in two calls: the first, with no buffer, returns the number of units
// needed, and the second fills a string of that size. Empty text returns early because the system
// call rejects a length of zero. The length is passed explicitly, so no terminator is counted in
// the result.
std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The reverse of wide(), with the same two calls. `length` counts wchar_t units without the
// terminator, as the system calls below report it.
std::string utf8(const wchar_t* text, size_t length) {
  if (length == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
  return out;
}

// The first call returns the size with the terminator, the second the length without it: for a
// value of 4 characters n is 5 and got is 4. A variable that is set but empty gives got == 0 and
// so counts as unset.
std::optional<std::string> environment(const wchar_t* name) {
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(name, value.data(), n);
  // got >= n means that the value grew between the two calls and did not fit.
  if (got == 0 || got >= n) return std::nullopt;
  return utf8(value.data(), got);
}

DWORD attributes(const std::string& path) { return GetFileAttributesW(wide(path).c_str()); }

bool isDirectoryOnDisk(const std::string& path) {
  const DWORD a = attributes(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it has to be ruled out
  // first.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The system's words for an error, in the same terms as elsewhere for the usual ones.
std::string errorText(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_SHARING_VIOLATION:
      return "The file is in use by another program";
    default:
      break;
  }
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer, so it is freed below once copied. IGNORE_INSERTS leaves placeholders such as %1
  // alone, as no arguments are passed for them.
  wchar_t* text = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 ? utf8(text, n) : "Windows error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  // System messages usually end in a full stop and a line break, which would spoil a line they are
  // put into.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out;
}

}  // namespace

DataFileSearchInputs processSearchInputs() {
  DataFileSearchInputs in;
  in.vesmarData = environment(L"VESMAR_DATA");
  in.localAppData = environment(L"LOCALAPPDATA");
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n == 0) break;
    // A path that does not fit is cut and n equals the buffer size, so only a smaller n proves it
    // whole. Otherwise the buffer doubles, 260 to 520 and on, and the call is repeated.
    if (n < self.size()) {
      in.program = utf8(self.data(), n);
      break;
    }
    self.resize(self.size() * 2);
  }
  return in;
}

std::vector<DataFilePlace> dataFilePlaces(const std::string& name, const DataFileSearchInputs& inputs) {
  return windowsDataFilePlaces(name, inputs, isDirectoryOnDisk);
}

bool placeExists(const std::string& path) { return attributes(path) != INVALID_FILE_ATTRIBUTES; }

DataFile readDataFile(const char* path, uint64_t maxBytes) {
  DataFile result;
  // Opening a directory this way would fail with "Permission denied", so it is recognised
  // beforehand.
  if (isDirectoryOnDisk(path)) {
    result.error = "Is a directory";
    return result;
  }
  const HANDLE file =
      CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    result.error = errorText(GetLastError());
    return result;
  }
  LARGE_INTEGER size{};
  // Pipes and consoles can be opened by name as well, but have no length to check against
  // maxBytes.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    result.error = "not a regular file";
  } else if (!GetFileSizeEx(file, &size)) {
    result.error = errorText(GetLastError());
  } else {
    // A file longer than maxBytes still comes back as opened with its true length, but with no
    // bytes.
    result.opened = true;
    result.length = static_cast<uint64_t>(size.QuadPart);
    if (result.length <= maxBytes) {
      result.bytes.resize(static_cast<size_t>(result.length));
      size_t got = 0;
      while (got < result.bytes.size()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(result.bytes.size() - got, 1u << 20));
        // A successful read of 0 bytes is the end of the file; without this test a file that
        // shrank would keep the loop going for ever.
        if (!ReadFile(file, result.bytes.data() + got, want, &n, nullptr) || n == 0) break;
        got += n;
      }
      // A file that shrank while it was read is taken at the length it really had.
      result.bytes.resize(got);
      result.length = got;
    }
  }
  CloseHandle(file);
  return result;
}

}  // namespace vesmar
