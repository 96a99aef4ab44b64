// mkissue: builds an issue's archive and constants from its manifest.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "builder.h"
#include "export.h"
#include "preview.h"
#include "error.h"

namespace {

// Printed on standard output for --help and on standard error after a usage mistake. The ranges
// and defaults it states for --font and --brightness repeat the values in the preview branch of
// main, so change both together.
constexpr const char* kHelp =
    "Usage:\n"
    "  mkissue build MANIFEST -o DIR [--reader FILE | --no-program] [--depfile FILE]\n"
    "      Builds the issue and writes DIR/archive.bin, DIR/issue_constants.cpp and\n"
    "      the runnable issue DIR/STEM (the stem in lower case): the reader program\n"
    "      (ztg-reader, next to mkissue, or --reader FILE) with the issue's constants\n"
    "      and archive. --no-program leaves it out; --depfile writes a make-style\n"
    "      list of every source read.\n"
    "  mkissue list MANIFEST\n"
    "      Builds the issue in memory and prints its menus and items, read back\n"
    "      through the magazine's layout code.\n"
    "  mkissue export MANIFEST -o DIR [--html] [--text]\n"
    "      Builds the issue in memory and writes it into DIR to be read without the\n"
    "      program: --html a web page for every menu, article, page and search\n"
    "      block (DIR/index.html the main menu) in the issue's colours and font,\n"
    "      pictures as PNG; --text the text version, STEM.TXT in code page 437 as\n"
    "      the program's /txtfile writes it and STEM.utf8.txt in UTF-8.\n"
    "  mkissue preview SCREEN -o FILE.png [--font N] [--brightness N]\n"
    "      Renders a text screen (.ans, .bin or .txt) as the issue shows it: the top\n"
    "      25 rows in the magazine's text font N (0 to 11, default 0) and text\n"
    "      brightness N (0 to 15, default 7): the options the issue starts with.\n"
    "  mkissue --help\n"
    "      Shows this text.\n"
    "The manifest format is described in docs/AUTHORING.md.\n"
    "On a malformed manifest or source, mkissue prints one line naming the file,\n"
    "the place and the rule broken, writes nothing and exits with status 1.\n"
    "Sequences in ANSI art that set no cell are skipped with a line on standard\n"
    "error starting \"mkissue: warning: \", one for each kind; the build goes on.\n";

// The reader program next to this mkissue.
std::string ReaderNextToMe() {
  std::error_code ec;
  // The link names the running binary whatever the current directory or argv[0] is:
  // /opt/bin/mkissue gives /opt/bin/ztg-reader. If it cannot be read, the bare program name is
  // returned instead.
  const std::filesystem::path me = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "ztg-reader";
  return (me.parent_path() / "ztg-reader").string();
}

// Status 2 marks a mistake on the command line; a failure while building, writing or rendering
// ends with 1. Callers return this value straight from main.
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
  // Declared outside the try block so that the handlers below can name the input. It is still
  // empty if the failure comes before an input was accepted, and they then print the program's
  // name.
  std::string manifest;
  try {
    if (cmd == "build") {
      std::string out, dep, reader;
      bool program = true;
      for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value matches only when another argument follows. A trailing -o
        // therefore falls through the chain and is reported as unexpected, as is a second
        // manifest. The ++i steps over the value so that it is not read as an argument of its own.
        if (a == "-o" && i + 1 < argc) out = argv[++i];
        else if (a == "--depfile" && i + 1 < argc) dep = argv[++i];
        else if (a == "--reader" && i + 1 < argc) reader = argv[++i];
        else if (a == "--no-program") program = false;
        else if (manifest.empty() && a[0] != '-') manifest = a;
        else return Usage("unexpected argument '" + a + "'");
      }
      if (manifest.empty() || out.empty()) return Usage("build needs MANIFEST and -o DIR");
      // Checked before the default reader is filled in; after that step a reader given by the user
      // could not be told from the default.
      if (!program && !reader.empty()) return Usage("--reader and --no-program together");
      if (program && reader.empty()) reader = ReaderNextToMe();
      // All arguments have been checked by now, so a usage mistake is reported before any source
      // is read. The issue is complete in memory before WriteIssue is called, and a BuildError
      // thrown here skips the writing.
      const mkissue::Issue issue = mkissue::BuildIssue(manifest);
      for (const auto& w : issue.warnings) std::cerr << "mkissue: warning: " << w << "\n";
      // The reader argument is empty with --no-program, and dep is empty unless --depfile was
      // given.
      mkissue::WriteIssue(issue, out, dep, program ? reader : "");
      if (program) std::cout << "Runnable issue: " << (std::filesystem::path(out) / mkissue::ProgramName(issue)).string() << "\n";
      return 0;
    }
    if (cmd == "preview") {
      std::string source, out;
      int font = 0, brightness = 7;
      auto number = [](const std::string& v, int hi, int* n) {
        // One or two digits and nothing else, so std::stoi can neither throw nor overflow. "07"
        // gives 7, while "007", "-1" and an empty value are refused.
        if (v.empty() || v.size() > 2 || v.find_first_not_of("0123456789") != std::string::npos) return false;
        *n = std::stoi(v);
        // The value is stored even when it is above the limit, so callers must not use it after a
        // false result. For --font, 11 passes and 12 does not.
        return *n <= hi;
      };
      for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-o" && i + 1 < argc) out = argv[++i];
        else if (a == "--font" && i + 1 < argc) {
          if (!number(argv[++i], 11, &font)) return Usage("--font takes 0 to 11");
        } else if (a == "--brightness" && i + 1 < argc) {
          if (!number(argv[++i], 15, &brightness)) return Usage("--brightness takes 0 to 15");
        } else if (source.empty() && a[0] != '-') source = a;
        else return Usage("unexpected argument '" + a + "'");
      }
      if (source.empty() || out.empty()) return Usage("preview needs SCREEN and -o FILE.png");
      // Preview has no manifest; the screen's name takes its place in the messages of the general
      // handlers.
      manifest = source;
      std::vector<std::string> warnings;
      mkissue::PreviewScreen(source, out, font, brightness, &warnings);
      for (const auto& w : warnings) std::cerr << "mkissue: warning: " << w << "\n";
      return 0;
    }
    if (cmd == "export") {
      std::string out;
      mkissue::ExportChoice choice;
      for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-o" && i + 1 < argc) out = argv[++i];
        else if (a == "--html") choice.html = true;
        else if (a == "--text") choice.text = true;
        else if (manifest.empty() && a[0] != '-') manifest = a;
        else return Usage("unexpected argument '" + a + "'");
      }
      if (manifest.empty() || out.empty()) return Usage("export needs MANIFEST and -o DIR");
      // There is no default format: without either flag the command stops before building.
      if (!choice.html && !choice.text) return Usage("export needs --html, --text or both");
      const mkissue::Issue issue = mkissue::BuildIssue(manifest);
      for (const auto& w : issue.warnings) std::cerr << "mkissue: warning: " << w << "\n";
      mkissue::ExportIssue(issue, out, choice);
      return 0;
    }
    if (cmd == "list") {
      // This command takes no options, so the count alone decides; a manifest name starting with
      // '-' is accepted here, unlike in the other commands.
      if (argc != 3) return Usage("list needs exactly one MANIFEST");
      manifest = argv[2];
      const mkissue::Issue issue = mkissue::BuildIssue(manifest);
      for (const auto& w : issue.warnings) std::cerr << "mkissue: warning: " << w << "\n";
      std::cout << mkissue::ListIssue(issue);
      return 0;
    }
  } catch (const mkissue::BuildError& e) {
    // Printed without a prefix, whereas the handlers below put the input's name in front.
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
  // Reached only when cmd matched none of the branches, as each of them returns.
  return Usage("unknown command '" + cmd + "'");
}
