// mktune: compiles tune sources to modules.
//   mktune SOURCE -o OUT.mod        one module
//   mktune --cpp OUT.cpp SOURCE...  the program's tune table (13 sources)
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "io/safe_write.h"
#include "tune_compiler.h"

namespace {

constexpr int kTuneCount = 13;

// Every file this tool writes goes through the safe writer.
bool WriteOutput(const std::string& path, const std::string& bytes) {
  std::string error;
  if (io::WriteFileAtomic(path, bytes, &error)) return true;
  std::cerr << error << "\n";
  return false;
}

std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

int Usage() {
  std::cerr << "usage: mktune SOURCE -o OUT.mod\n       mktune --cpp OUT.cpp SOURCE... (13 sources)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--cpp") {
    if (args.size() != 2 + kTuneCount) return Usage();
    std::ostringstream o;
    o << "// Compiled by mktune from data/tunes; do not edit.\n"
         "#include \"mag/sound/tunes.h\"\n\nnamespace mag {\nnamespace {\n\n";
    std::vector<std::string> names;
    std::vector<size_t> sizes;
    for (int i = 0; i < kTuneCount; ++i) {
      std::string error;
      const auto t = tunec::CompileTuneFile(args[2 + i], &error);
      if (!t) {
        std::cerr << error << "\n";
        return 1;
      }
      names.push_back(t->name);
      sizes.push_back(t->module.size());
      o << "const uint8_t kTune" << i << "[" << t->module.size() << "] = {";
      for (size_t k = 0; k < t->module.size(); ++k) o << (k % 20 == 0 ? "\n  " : " ") << int(t->module[k]) << ",";
      o << "\n};\n\n";
    }
    o << "}  // namespace\n\nconst std::span<const uint8_t> TuneTable[kTuneCount] = {\n";
    for (int i = 0; i < kTuneCount; ++i) o << "    {kTune" << i << ", " << sizes[i] << "},\n";
    o << "};\n\nconst std::string_view TuneNames[kTuneCount] = {\n";
    for (const auto& n : names) o << "    \"" << Escaped(n) << "\",\n";
    o << "};\n\n}  // namespace mag\n";
    if (!WriteOutput(args[1], o.str())) {
      std::cerr << args[1] << ": cannot be written\n";
      return 1;
    }
    return 0;
  }
  if (args.size() == 3 && args[1] == "-o") {
    std::string error;
    const auto t = tunec::CompileTuneFile(args[0], &error);
    if (!t) {
      std::cerr << error << "\n";
      return 1;
    }
    if (!WriteOutput(args[2], std::string(t->module.begin(), t->module.end()))) {
      std::cerr << args[2] << ": cannot be written\n";
      return 1;
    }
    return 0;
  }
  return Usage();
}
