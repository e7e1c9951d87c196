// SPDX-License-Identifier: GPL-2.0-or-later
// Where the data file is found: the places in their order, the first one that has a file wins
// whatever it holds, and a search that finds nothing creates nothing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/data_file.h"

namespace vesmar {
namespace {

namespace fs = std::filesystem;

// Search inputs are filled in by hand and point into a throwaway directory tree, so the cases do
// not depend on what the user has installed. One test checks only the list of places built from
// those inputs; the other lays out files, runs the lookup over that list and compares the path
// chosen, the problem text and the failure report. The tree's wd directory is the process's
// working directory while a test runs, because the first place is the relative path ./vesmar.bin.
// This constant is both the size of a good copy and the size the lookup is told to expect.
constexpr uint64_t kBytes = 11416;

// Makes missing parent directories first, since opening a stream does not create them. Copies
// filled with nothing but x count as good below, so these cases turn on the file's size and kind,
// not on its contents; a size of 0 still creates the file.
void writeBytes(const fs::path& path, size_t n) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << std::string(n, 'x');
}

// Every case runs in a tree of its own: the working directory wd/, a home, XDG directories, an
// installed prefix with the program in games/ and its data in share/games/vesmar.
class DataFileSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // picked.
    char name[] = "/tmp/vesmar-data-file-test-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
    fs::create_directories(root_ / "wd");
    // Must be read before the change of directory below, or TearDown would have nowhere to return
    // to.
    old_ = fs::current_path();
    fs::current_path(root_ / "wd");
  }
  void TearDown() override {
    // Leave the tree before deleting it; otherwise the process would be left in a working
    // directory that no longer exists.
    fs::current_path(old_);
    fs::remove_all(root_);
  }
  // Inputs as a user's session would have them, all inside the tree; XDG_DATA_HOME unset.
  DataFileSearchInputs inputs() const {
    DataFileSearchInputs in;
    in.home = (root_ / "home").string();
    // The middle entry is relative and is expected to be left out of the list. The last one ends
    // in a slash, which must not show up doubled in the resulting path.
    in.xdgDataDirs = (root_ / "sys1").string() + ":relative/dir:" + (root_ / "sys2/").string();
    in.program = (root_ / "prefix/games/vesmar").string();
    // Endings of the program's directory that lead back to the prefix: prefix/games/vesmar lies in
    // games, so its data is expected under prefix/share/games/vesmar. The second ending is two
    // levels deep.
    in.programDirs = {"games", "libexec/xscreensaver"};
    in.dataDir = "share/games/vesmar";
    in.configuredDir = (root_ / "configured").string();
    return in;
  }
  fs::path root_, old_;
};

TEST_F(DataFileSearch, PlacesComeInTheirOrder) {
  DataFileSearchInputs in = inputs();
  // Nothing exists at this path, so it is expected in the list as it stands, without vesmar.bin
  // appended; a directory there gets the file name added, as a case of the next test shows.
  in.vesmarData = (root_ / "given").string();
  const std::string r = root_.string();
  std::vector<std::string> paths;
  // Path and origin are joined into one string so that a single comparison checks both, along with
  // the order and the absence of extra places.
  for (const DataFilePlace& p : dataFilePlaces("vesmar.bin", in)) paths.push_back(p.path + " | " + p.from);
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "./vesmar.bin | the working directory",
                       r + "/given | $VESMAR_DATA",
                       r + "/home/.local/share/vesmar/vesmar.bin | $XDG_DATA_HOME unset: ~/.local/share",
                       r + "/sys1/games/vesmar/vesmar.bin | $XDG_DATA_DIRS",
                       r + "/sys2/games/vesmar/vesmar.bin | $XDG_DATA_DIRS",
                       r + "/prefix/share/games/vesmar/vesmar.bin | beside the program",
                       r + "/configured/vesmar.bin | the installed data directory",
                   }));

  // A program outside the install's program directories (a build tree) has no copy beside it.
  in = inputs();
  in.program = (root_ / "build/frontends/record/vesmar-record").string();
  for (const DataFilePlace& p : dataFilePlaces("vesmar.bin", in)) EXPECT_NE(p.from, "beside the program") << p.path;

  // XDG_DATA_HOME set wins over HOME; XDG_DATA_DIRS unset or empty is /usr/local/share:/usr/share;
  // a place met twice is listed once.
  in = inputs();
  in.xdgDataHome = r + "/xdg";
  in.xdgDataDirs = "";
  // The same directory as the second default of XDG_DATA_DIRS, so the place is expected at its
  // earlier position, before the one beside the program, and not again at the end.
  in.configuredDir = "/usr/share/games/vesmar";
  paths.clear();
  for (const DataFilePlace& p : dataFilePlaces("vesmar.bin", in)) paths.push_back(p.path);
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "./vesmar.bin", r + "/xdg/vesmar/vesmar.bin", "/usr/local/share/games/vesmar/vesmar.bin",
                       "/usr/share/games/vesmar/vesmar.bin", r + "/prefix/share/games/vesmar/vesmar.bin"}));
}

// Runs a table of cases through the same steps: clear the tree, let the case lay out its files and
// adjust the inputs, look up, then compare. Most cases also put good copies in later places, so a
// search that wrongly passes over a bad file shows up as a different path.
TEST_F(DataFileSearch, TheFirstPlaceWithAFileWins) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& root, DataFileSearchInputs& in)> prepare;
    std::optional<std::string> found;  // the path used, relative to the tree ("wd/..." for ./)
    std::string problem;               // dataFileProblem, with ROOT for the tree
  };
  // sys1 is left without a copy, and the one in given counts only when a case points vesmarData at
  // it.
  const auto all = [](const fs::path& root) {
    // A good copy in every place after the working directory.
    for (const char* p : {"given/vesmar.bin", "home/.local/share/vesmar/vesmar.bin", "sys2/games/vesmar/vesmar.bin",
                          "prefix/share/games/vesmar/vesmar.bin", "configured/vesmar.bin"})
      writeBytes(root / p, kBytes);
  };
  const Case cases[] = {
      {"working directory, good",
       [&](const fs::path& root, DataFileSearchInputs&) {
         all(root);
         writeBytes(root / "wd/vesmar.bin", kBytes);
       },
       "./vesmar.bin", ""},
      {"working directory, damaged: still the one used",
       [&](const fs::path& root, DataFileSearchInputs& in) {
         all(root);
         writeBytes(root / "wd/vesmar.bin", 8);
         // Even an explicitly named good copy must not replace the damaged file in the working
         // directory.
         in.vesmarData = (root / "given").string();
       },
       "./vesmar.bin", "./vesmar.bin: 8 bytes, 11416 expected"},
      {"working directory, a directory of that name",
       [&](const fs::path& root, DataFileSearchInputs&) {
         all(root);
         fs::create_directories(root / "wd/vesmar.bin");
       },
       "./vesmar.bin", "./vesmar.bin: Is a directory"},
      // Something of that name that is not a plain file is reported, at once, and not passed
      // over: a pipe (which would block the open), a broken or looping link.
      {"working directory, a pipe of that name",
       [&](const fs::path& root, DataFileSearchInputs&) {
         all(root);
         // A fatal assertion inside a lambda leaves only the lambda; the loop would still go on to
         // the lookup for this case.
         ASSERT_EQ(::mkfifo((root / "wd/vesmar.bin").c_str(), 0600), 0);
       },
       "./vesmar.bin", "./vesmar.bin: not a regular file"},
      {"working directory, a link to nothing",
       [&](const fs::path& root, DataFileSearchInputs&) {
         all(root);
         fs::create_symlink(root / "nothing.bin", root / "wd/vesmar.bin");
       },
       "./vesmar.bin", "./vesmar.bin: a broken link (to a file that does not exist)"},
      {"working directory, a link in a loop",
       [&](const fs::path& root, DataFileSearchInputs&) {
         all(root);
         // A relative target is resolved from the link's own directory, so this link points at
         // itself.
         fs::create_symlink("vesmar.bin", root / "wd/vesmar.bin");
       },
       "./vesmar.bin", "./vesmar.bin: a broken link (it leads round in a loop)"},
      {"working directory, a link to a good file",
       [&](const fs::path& root, DataFileSearchInputs&) {
         // No other copies are laid out here, so success proves that the link was followed.
         writeBytes(root / "elsewhere/good.bin", kBytes);
         fs::create_symlink(root / "elsewhere/good.bin", root / "wd/vesmar.bin");
       },
       "./vesmar.bin", ""},
      {"$VESMAR_DATA, a device that reads as endless zeros",
       [&](const fs::path& root, DataFileSearchInputs& in) {
         all(root);
         // Lies outside the tree, so the expected path starts with a slash and the problem text
         // has no ROOT in it.
         in.vesmarData = "/dev/zero";
       },
       "/dev/zero", "/dev/zero: not a regular file"},
      {"$VESMAR_DATA, a file",
       [&](const fs::path& root, DataFileSearchInputs& in) {
         all(root);
         // The name differs from vesmar.bin on purpose: a file named directly is taken under
         // whatever name it has.
         writeBytes(root / "elsewhere/logo.data", kBytes);
         in.vesmarData = (root / "elsewhere/logo.data").string();
       },
       "elsewhere/logo.data", ""},
      {"$VESMAR_DATA, a directory",
       [&](const fs::path& root, DataFileSearchInputs& in) {
         all(root);
         in.vesmarData = (root / "given").string();
       },
       "given/vesmar.bin", ""},
      {"$VESMAR_DATA, damaged",
       [&](const fs::path& root, DataFileSearchInputs& in) {
         all(root);
         // An empty file has a wording of its own, unlike the 8-byte one above, which is reported
         // by its size.
         writeBytes(root / "bad.bin", 0);
         in.vesmarData = (root / "bad.bin").string();
       },
       "bad.bin", "ROOT/bad.bin: the file is empty, 11416 bytes expected"},
      {"$VESMAR_DATA naming nothing: the search goes on",
       [&](const fs::path& root, DataFileSearchInputs& in) {
         all(root);
         // A path where nothing exists at all is passed over, whereas a broken link in the working
         // directory ends the search.
         in.vesmarData = (root / "nothing").string();
       },
       "home/.local/share/vesmar/vesmar.bin", ""},
      {"$XDG_DATA_HOME",
       [&](const fs::path& root, DataFileSearchInputs& in) {
         all(root);
         writeBytes(root / "xdg/vesmar/vesmar.bin", kBytes);
         in.xdgDataHome = (root / "xdg").string();
       },
       "xdg/vesmar/vesmar.bin", ""},
      {"$XDG_DATA_DIRS, the second entry",
       [&](const fs::path& root, DataFileSearchInputs&) {
         writeBytes(root / "sys2/games/vesmar/vesmar.bin", kBytes);
         // A good copy in a later place, which would be found instead if the second entry were
         // missed.
         writeBytes(root / "configured/vesmar.bin", kBytes);
       },
       "sys2/games/vesmar/vesmar.bin", ""},
      {"beside the program",
       [&](const fs::path& root, DataFileSearchInputs&) {
         writeBytes(root / "prefix/share/games/vesmar/vesmar.bin", kBytes);
         writeBytes(root / "configured/vesmar.bin", kBytes);
       },
       "prefix/share/games/vesmar/vesmar.bin", ""},
      {"beside a program in another of the install's directories",
       [&](const fs::path& root, DataFileSearchInputs& in) {
         writeBytes(root / "prefix/share/games/vesmar/vesmar.bin", kBytes);
         writeBytes(root / "configured/vesmar.bin", kBytes);
         // Here two directory levels, libexec/xscreensaver, have to come off to reach the same
         // prefix.
         in.program = (root / "prefix/libexec/xscreensaver/vesmar").string();
       },
       "prefix/share/games/vesmar/vesmar.bin", ""},
      {"the installed data directory",
       [&](const fs::path& root, DataFileSearchInputs&) { writeBytes(root / "configured/vesmar.bin", kBytes); },
       "configured/vesmar.bin", ""},
      {"none", [](const fs::path&, DataFileSearchInputs&) {}, std::nullopt, "vesmar.bin not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // wd itself stays, because it is the current directory and deleting it would break the
    // relative place for the following cases.
    for (const auto& entry : fs::directory_iterator(root_))
      if (entry.path().filename() != "wd") fs::remove_all(entry.path());
    // The only name the cases create in wd. remove_all deletes a link itself and not its target,
    // and accepts a missing path, so it suits whatever the previous case left.
    fs::remove_all(root_ / "wd/vesmar.bin");
    DataFileSearchInputs in = inputs();
    c.prepare(root_, in);
    const DataFileLookup lookup = findDataFile(dataFilePlaces("vesmar.bin", in), kBytes);
    const std::string raw = dataFileProblem(lookup, kBytes);
    std::string problem = raw;
    // The tree's name is different on each run, so it is replaced before comparing. The untouched
    // text stays in raw, since the failure report checked below contains the real path.
    if (const size_t at = problem.find(root_.string()); at != std::string::npos)
      problem.replace(at, root_.string().size(), "ROOT");
    EXPECT_EQ(problem, c.problem);
    if (!c.found) {
      EXPECT_FALSE(lookup.found);
      EXPECT_FALSE(lookup.file.opened);
      // Nothing made: the working directory stays empty.
      EXPECT_TRUE(fs::is_empty(root_ / "wd"));
      const std::string report = dataFileFailureReport("vesmar", "Data file missing or corrupted!", lookup, kBytes);
      std::string expected =
          "vesmar: Data file missing or corrupted! (vesmar.bin not found)\n"
          "vesmar: looked in these places, in this order:\n";
      // Built from the lookup's own places, so this checks the layout of the report; which places
      // belong in it is the other test's concern.
      for (const DataFilePlace& p : lookup.places) expected += "vesmar:   " + p.path + " (" + p.from + ")\n";
      EXPECT_EQ(report, expected);
      // The working directory, the home default, sys1, sys2, beside the program and the configured
      // directory; vesmarData is unset here, so it adds no seventh.
      EXPECT_EQ(lookup.places.size(), 6U);
      continue;
    }
    // Fatal, because the next line dereferences the index; a failure here ends the whole test,
    // including the remaining cases.
    ASSERT_TRUE(lookup.found);
    const std::string used = lookup.places[*lookup.found].path;
    // Paths starting with ./ or / are compared as written, others are put under the tree:
    // given/vesmar.bin becomes the tree's path followed by /given/vesmar.bin.
    EXPECT_EQ(used, c.found->starts_with("./") || c.found->starts_with("/") ? *c.found : (root_ / *c.found).string());
    if (c.problem.empty()) {
      EXPECT_TRUE(lookup.file.opened);
      // A good file comes back already read in full, so its bytes are at hand without opening it
      // again.
      EXPECT_EQ(lookup.file.bytes.size(), kBytes);
    } else {
      // A damaged file is named, and no list of places follows.
      EXPECT_EQ(dataFileFailureReport("vesmar", "m", lookup, kBytes), "vesmar: m (" + raw + ")\n");
    }
  }
}

}  // namespace
}  // namespace vesmar
