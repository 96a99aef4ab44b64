// Runs a program from the outside, as a reader's shell would, and waits for
// it: its own environment (the test's, less the variables it must not
// inherit, plus the ones given), a working folder, standard output into a
// file.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct SpawnResult {
  int code = -1;                   // exit code, 128 + signal, -1: not started
  std::vector<std::string> lines;  // standard output
};

// Variables of the test's environment whose names start with one of
// `drop_prefixes` are not passed on.
SpawnResult SpawnAndWait(const std::string& exe, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& vars,
                         const std::vector<std::string>& drop_prefixes, const std::string& dir,
                         const std::string& out_path);

}  // namespace testsupport
