// SPDX-License-Identifier: GPL-2.0-or-later
// Where the Windows programs look for the data file: their own folder first (a zip is
// unpacked into a folder of its own), the working directory, %VESMAR_DATA%, then
// %LOCALAPPDATA%\vesmar; a place met twice is kept once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/data_file.h"

namespace vesmar {
namespace {

bool isFolder(const std::string& path) { return path == "D:\\data" || path == "D:\\data\\"; }

TEST(WindowsPlaces, InTheirOrder) {
  struct Case {
    const char* program;
    const char* vesmarData;  // nullptr: unset
    const char* localAppData;
    std::vector<std::string> places;
  };
  const Case cases[] = {
      {"C:\\Games\\vesmar\\vesmar.exe",
       nullptr,
       "C:\\Users\\ann\\AppData\\Local",
       {"C:\\Games\\vesmar\\vesmar.bin | beside the program", ".\\vesmar.bin | the working directory",
        "C:\\Users\\ann\\AppData\\Local\\vesmar\\vesmar.bin | %LOCALAPPDATA%\\vesmar"}},
      // The screensaver as the system runs it, with the data given as a folder and as a file.
      {"C:\\Windows\\System32\\vesmar.scr",
       "D:\\data",
       "C:\\L\\",
       {"C:\\Windows\\System32\\vesmar.bin | beside the program", ".\\vesmar.bin | the working directory",
        "D:\\data\\vesmar.bin | %VESMAR_DATA%", "C:\\L\\vesmar\\vesmar.bin | %LOCALAPPDATA%\\vesmar"}},
      {"C:\\x\\vesmar.exe",
       "D:\\copy.bin",
       nullptr,
       {"C:\\x\\vesmar.bin | beside the program", ".\\vesmar.bin | the working directory",
        "D:\\copy.bin | %VESMAR_DATA%"}},
      // Unknown program path, empty variables: only the working directory.
      {"", "", "", {".\\vesmar.bin | the working directory"}},
      // The same file named twice is looked at once.
      {"C:\\x\\vesmar.exe",
       "C:\\x\\vesmar.bin",
       nullptr,
       {"C:\\x\\vesmar.bin | beside the program", ".\\vesmar.bin | the working directory"}},
  };
  for (const Case& c : cases) {
    DataFileSearchInputs in;
    in.program = c.program;
    if (c.vesmarData != nullptr) in.vesmarData = c.vesmarData;
    if (c.localAppData != nullptr) in.localAppData = c.localAppData;
    std::vector<std::string> got;
    for (const DataFilePlace& p : windowsDataFilePlaces("vesmar.bin", in, isFolder))
      got.push_back(p.path + " | " + p.from);
    EXPECT_EQ(got, c.places) << c.program;
  }
}

}  // namespace
}  // namespace vesmar
