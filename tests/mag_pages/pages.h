// Running one page entry headless: the item in a test archive, a key
// script, the files the page left in the current directory.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace testing_pages {

// Keys separated by blanks: Up Down Left Right Home End Del Bksp Tab S-Tab
// Enter Esc Space F8 F10; 'text' types the text; Wait pauses a second.
void Keys(testing_reader::Machine& m, const std::string& script);

// The files of a directory, by name, with their bytes.
std::map<std::string, std::string> Files(const std::filesystem::path& dir);

// Sets up the machine for an entry of `kind` whose item is `item`, writes
// the files in `before` into its current directory, lets `script` add
// input, runs the entry and returns the files afterwards. A run that does
// not return from the entry fails the test.
struct EntryRun {
  std::map<std::string, std::string> files;
  bool returned = false;
};
EntryRun RunEntry(int16_t kind, const std::vector<uint8_t>& item, const std::map<std::string, std::string>& before,
                  const std::function<void(testing_reader::Machine&)>& script,
                  const std::function<void(const std::filesystem::path& cwd)>& prepare = {},
                  const std::function<void(const std::filesystem::path& cwd)>& after = {});

// 80-cell rows, each cell (character, attribute 7).
std::vector<uint8_t> Template(const std::vector<std::string>& rows);

// A text file of lines each ended by CR LF.
std::string Lines(const std::vector<std::string>& lines);

// The visible rows, as they are when the probe runs.
void ShotAt(testing_reader::Machine& m, std::vector<std::string>* shot);
// The same for the attributes: one byte a cell.
void AttrsAt(testing_reader::Machine& m, std::vector<std::string>* shot);

}  // namespace testing_pages
