// Writing a built issue to its folder.
#include <filesystem>
#include <fstream>

#include "builder.h"
#include "error.h"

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
  size_t program = files.size();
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
  std::vector<fs::path> temps;
  for (const auto& [path, content] : files) {
    fs::path tmp = path;
    tmp += ".tmp";
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(content.data(), std::streamsize(content.size()));
    f.close();
    if (!f) {
      for (const auto& t : temps) fs::remove(t, ec);
      fs::remove(tmp, ec);
      Fail(tmp.string(), 0, "cannot be written");
    }
    temps.push_back(tmp);
    if (!reader.empty() && temps.size() == program + 1) {
      fs::permissions(tmp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec, ec);
      if (ec) Fail(tmp.string(), 0, "cannot be made runnable: " + ec.message());
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    fs::rename(temps[i], files[i].first, ec);
    if (ec) Fail(files[i].first.string(), 0, "cannot be written: " + ec.message());
  }
}

}  // namespace mkissue
