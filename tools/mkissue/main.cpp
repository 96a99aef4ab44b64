// mkissue: builds an issue's archive and constants from its manifest.
#include <cstring>
#include <iostream>
#include <string>

#include "builder.h"
#include "error.h"

namespace {

constexpr const char* kHelp =
    "Usage:\n"
    "  mkissue build MANIFEST -o DIR [--depfile FILE]\n"
    "      Builds the issue and writes DIR/archive.bin and DIR/issue_constants.cpp\n"
    "      (and a make-style list of every source read, with --depfile).\n"
    "  mkissue list MANIFEST\n"
    "      Builds the issue in memory and prints its menus and items, read back\n"
    "      through the magazine's layout code.\n"
    "  mkissue --help\n"
    "      Shows this text.\n"
    "The manifest format is described in docs/AUTHORING.md.\n"
    "On a malformed manifest or source, mkissue prints one line naming the file,\n"
    "the place and the rule broken, writes nothing and exits with status 1.\n";

int Usage(const std::string& why) {
  std::cerr << "mkissue: " << why << "\n" << kHelp;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command given");
  const std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::cout << kHelp;
    return 0;
  }
  std::string manifest;
  try {
    if (cmd == "build") {
      std::string out, dep;
      for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-o" && i + 1 < argc) out = argv[++i];
        else if (a == "--depfile" && i + 1 < argc) dep = argv[++i];
        else if (manifest.empty() && a[0] != '-') manifest = a;
        else return Usage("unexpected argument '" + a + "'");
      }
      if (manifest.empty() || out.empty()) return Usage("build needs MANIFEST and -o DIR");
      const mkissue::Issue issue = mkissue::BuildIssue(manifest);
      mkissue::WriteIssue(issue, out, dep);
      return 0;
    }
    if (cmd == "list") {
      if (argc != 3) return Usage("list needs exactly one MANIFEST");
      manifest = argv[2];
      std::cout << mkissue::ListIssue(mkissue::BuildIssue(manifest));
      return 0;
    }
  } catch (const mkissue::BuildError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    // Anything else the libraries throw still ends as one line and status 1.
    std::cerr << (manifest.empty() ? "mkissue" : manifest) << ": " << e.what() << "\n";
    return 1;
  } catch (...) {
    std::cerr << (manifest.empty() ? "mkissue" : manifest) << ": unexpected failure\n";
    return 1;
  }
  return Usage("unknown command '" + cmd + "'");
}
