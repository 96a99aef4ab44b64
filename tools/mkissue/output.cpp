// Writing a built issue to its folder.
#include <filesystem>

#include "builder.h"
#include "error.h"
#include "io/safe_write.h"

namespace fs = std::filesystem;

namespace mkissue {
namespace {

std::string DepEscape(const std::string& p) {
  std::string o;
  for (char c : p) {
    if (c == ' ' || c == '#' || c == '\\') o += '\\';
    if (c == '$') o += '$';
    o += c;
  }
  return o;
}

}  // namespace

void WriteIssue(const Issue& issue, const std::string& dir, const std::string& depfile, const std::string& reader) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) Fail(dir, 0, "cannot create the output folder: " + ec.message());
  const fs::path d(dir);
  std::vector<std::pair<fs::path, std::string>> files;
  files.push_back({d / "archive.bin", std::string(issue.archive.begin(), issue.archive.end())});
  files.push_back({d / "issue_constants.cpp", ConstantsSource(issue)});
  const size_t program = files.size();
  if (!reader.empty()) {
    const std::vector<uint8_t> bytes = ProgramBytes(issue, reader);
    files.push_back({d / ProgramName(issue), std::string(bytes.begin(), bytes.end())});
  }
  if (!depfile.empty()) {
    std::string dep = DepEscape(fs::absolute(d / "archive.bin").lexically_normal().string()) + " " +
                      DepEscape(fs::absolute(d / "issue_constants.cpp").lexically_normal().string()) + ":";
    for (const auto& in : issue.inputs) dep += " \\\n  " + DepEscape(fs::absolute(in).lexically_normal().string());
    files.push_back({fs::path(depfile), dep + "\n"});
  }
  // Every file is written and synced under a temporary name before any is
  // renamed into place: a file that cannot be written stops the build with
  // the others untouched and no temporary file left.
  std::vector<io::AtomicFile> staged(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& [path, content] = files[i];
    const bool runnable = !reader.empty() && i == program;
    if (!staged[i].Open(path.string()) || (runnable && !staged[i].SetMode(0755)) ||
        !staged[i].Write(content.data(), content.size()) || !staged[i].Finish()) {
      const std::string why = staged[i].error();
      staged.clear();
      throw BuildError(why);
    }
  }
  for (auto& f : staged) {
    if (!f.Commit()) throw BuildError(f.error());
  }
}

}  // namespace mkissue
