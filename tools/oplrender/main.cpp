// oplrender LOG -o OUT.wav [--seconds N] [--raw]
// oplrender --tune SOURCE -o OUT.wav [--seconds N] [--raw]
// Renders an FM chip register log (DRO version 2 or text), or a tune source
// played by the magazine's player, through the emulated chip to a 16-bit
// mono WAV at the chip's own rate.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "io/read_file.h"
#include "io/safe_write.h"
#include "opl_log.h"
#include "render.h"
#include "tune_compiler.h"
#include "tune_log.h"
#include "vpc/fm_chip.h"
#include "wav.h"

namespace {

// Returns 2, the status for a bad command line, so a caller can simply return Usage().
int Usage() {
  std::fprintf(stderr,
               "usage: oplrender LOG -o OUT.wav [--seconds N] [--raw]\n"
               "       oplrender --tune SOURCE -o OUT.wav [--seconds N] [--raw]\n"
               "  LOG        a DOSBox raw OPL capture (.dro, version 2) or a text log\n"
               "             of `sample register value` lines\n"
               "  --tune     a tune source (docs/TUNES.md), played by the magazine's player\n"
               "  --seconds  how long to render (default: the last write plus 2 s; a tune 30 s)\n"
               "  --raw      write the channel sum before the DAC as text, a sample a line\n");
  return 2;
}

// Largest log read: hours of register writes.
constexpr uint64_t kMaxLogBytes = 256u << 20;

// Declared ahead so that main can stand first. It fills in while reading the arguments, which lets
// main name the input when something throws.
int Run(int argc, char** argv, std::string& in);

}  // namespace

int main(int argc, char** argv) {
  std::string in;
  try {
    return Run(argc, argv, in);
  } catch (const std::exception& e) {
    // The dash stands in when the throw came before an input was read.
    std::fprintf(stderr, "oplrender: %s: %s\n", in.empty() ? "-" : in.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "oplrender: %s: unexpected failure\n", in.empty() ? "-" : in.c_str());
  }
  return 1;
}

namespace {

// The status is 0 for a finished file or for help, 1 when reading, parsing, playing or writing
// fails, and 2 for arguments it refuses.
int Run(int argc, char** argv, std::string& in) {
  std::string out;
  // Negative means --seconds was not given; the option refuses negative values, so the two cannot
  // be confused.
  double seconds = -1;
  bool raw = false;
  bool tune = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option without its value fails the i + 1 test and drops through to Usage, and so does a
    // second input once in is filled.
    if (a == "--tune" && i + 1 < argc && in.empty()) {
      tune = true;
      in = argv[++i];
    } else if (a == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--seconds" && i + 1 < argc) {
      char* end = nullptr;
      seconds = std::strtod(argv[++i], &end);
      // The negated comparison refuses NaN, which strtod can read, along with negative numbers;
      // the *end test catches trailing text, as in 10s.
      if (end == argv[i] || *end != '\0' || !(seconds >= 0)) {
        std::fprintf(stderr, "oplrender: --seconds needs a number of seconds, not '%s'\n", argv[i]);
        return 2;
      }
    } else if (a == "--raw") {
      raw = true;
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else if (!a.empty() && a[0] != '-' && in.empty()) {
      in = a;
    } else {
      return Usage();
    }
  }
  if (in.empty() || out.empty()) return Usage();

  oplrender::OplLog log;
  std::string error;
  if (tune) {
    const auto t = tunec::CompileTuneFile(in, &error);
    if (!t) {
      std::fprintf(stderr, "oplrender: %s\n", error.c_str());
      return 1;
    }
    // Settled before TuneLog, which runs the player through the whole span. With seconds set here,
    // a tune does not reach DefaultLength below.
    if (seconds < 0) seconds = 30;
    if (seconds > 3600) {
      std::fprintf(stderr, "oplrender: a tune renders for at most an hour\n");
      return 2;
    }
    if (!oplrender::TuneLog(t->module, seconds, log, error)) {
      std::fprintf(stderr, "oplrender: %s: %s\n", in.c_str(), error.c_str());
      return 1;
    }
  } else {
    std::vector<uint8_t> bytes;
    if (const io::ReadResult r = io::ReadFile(in, kMaxLogBytes, bytes); !r.ok) {
      std::fprintf(stderr, "oplrender: %s: cannot be read (%s)\n", in.c_str(), r.cause.c_str());
      return 1;
    }
    // The format is told from the bytes, not from the file name.
    if (!oplrender::ParseLog(bytes, log, error)) {
      std::fprintf(stderr, "oplrender: %s: %s\n", in.c_str(), error.c_str());
      return 1;
    }
  }
  for (const auto& w : log.warnings) std::fprintf(stderr, "oplrender: %s: %s\n", in.c_str(), w.c_str());

  // --seconds 0 is allowed and gives an output without samples.
  uint64_t length = seconds >= 0 ? static_cast<uint64_t>(std::llround(seconds * vpc::FmChip::kSampleRate))
                                 : oplrender::DefaultLength(log);
  // Checked before an output is opened, and for --raw too, although text has no such size field.
  if (length > oplrender::kMaxWavSamples) {
    std::fprintf(stderr, "oplrender: %llu samples are too many for a WAV file\n",
                 static_cast<unsigned long long>(length));
    return 1;
  }

  if (raw) {
    io::AtomicFile o;
    if (!o.Open(out)) {
      std::fprintf(stderr, "oplrender: %s\n", o.error().c_str());
      return 1;
    }
    std::string text;
    // want_raw is left at its default of true, so r points at samples here.
    oplrender::Render(log, length, [&](const int16_t*, const int16_t* r, size_t n) {
      text.clear();
      for (size_t i = 0; i < n; ++i) text += std::to_string(r[i]) + '\n';
      o.Write(text.data(), text.size());
    });
    // Commit's result decides the exit status for the block writes above as well.
    if (!o.Commit()) {
      std::fprintf(stderr, "oplrender: %s\n", o.error().c_str());
      return 1;
    }
    return 0;
  }
  oplrender::WavWriter wav(out, static_cast<uint32_t>(std::lround(vpc::FmChip::kSampleRate)));
  if (!wav.ok()) {
    std::fprintf(stderr, "oplrender: %s\n", wav.error().c_str());
    return 1;
  }
  // With want_raw false the second pointer is null, so this sink must not read it.
  oplrender::Render(log, length, [&](const int16_t* d, const int16_t*, size_t n) { wav.Write(d, n); }, false);
  if (!wav.Close()) {
    // An empty error text is taken to mean that Close refused the sample count, the one failure it
    // finds without a file operation.
    std::fprintf(stderr, "oplrender: %s\n", wav.error().empty() ? (out + ": too long for a WAV file").c_str() : wav.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace
