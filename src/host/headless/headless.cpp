/*
 * Runs the virtual PC without a window, feeding it input from a script and checking what it shows.
 * MakeHeadlessHost reads the script and ParseScript validates it whole, so that Run can later use
 * the arguments without checking them. Each call of Retrace captures sound and then lets
 * State::Step advance: due key and button actions first, then the wait in progress, then further
 * commands until one has to wait. Times are virtual nanoseconds. A failed check, a timeout or a
 * script that has run out ends the run by throwing ScriptAbort.
 */
#include "host/headless/headless.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>

#include "host/audio.h"
#include "host/quit.h"
#include "host/render.h"
#include "io/read_file.h"
#include "io/safe_write.h"
#include "vpc/clock.h"
#include "vpc/cp437.h"
#include "vpc/keyboard.h"
#include "vpc/mouse.h"
#include "vpc/vga.h"

namespace host {
namespace {

constexpr int64_t kKeyGapNs = 80 * vpc::kNsPerMs;   // from one key of a list to the next
constexpr int64_t kKeyHoldNs = 40 * vpc::kNsPerMs;  // how long a key of a list is down
constexpr int64_t kTypeGapNs = 30 * vpc::kNsPerMs;  // between the keystrokes of a typed string
constexpr double kUntilDefaultSeconds = 10.0;
// Retraces with the palette unchanged that make a fade-in finished.
constexpr int kSteadyRetraces = 12;

// Names match exactly, including case. The table is built on the first call and then shared by
// parsing and running, so a name accepted by ParseScript resolves to the same key in Run.
const std::map<std::string, uint16_t>& KeyNames() {
  static const std::map<std::string, uint16_t> names = {
      {"Esc", 0x01},       {"Enter", 0x1C},     {"Space", 0x39},     {"Tab", 0x0F},
      {"Backspace", 0x0E}, {"Del", 0xE053},     {"Up", 0xE048},      {"Down", 0xE050},
      {"Left", 0xE04B},    {"Right", 0xE04D},   {"Home", 0xE047},    {"End", 0xE04F},
      {"PgUp", 0xE049},    {"PgDn", 0xE051},    {"F1", 0x3B},        {"F2", 0x3C},
      {"F3", 0x3D},        {"F4", 0x3E},        {"F5", 0x3F},        {"F6", 0x40},
      {"F7", 0x41},        {"F8", 0x42},        {"F9", 0x43},        {"F10", 0x44},
      {"F11", 0x57},       {"F12", 0x58},       {"Pause", vpc::kPauseKey},
      {"LShift", 0x2A},    {"RShift", 0x36},    {"Ctrl", 0x1D},      {"Alt", 0x38},
  };
  return names;
}

bool IsQuoted(const std::string& token) { return !token.empty() && token[0] == '"'; }
std::string Unquote(const std::string& token) { return IsQuoted(token) ? token.substr(1) : token; }

// A key name, or a single character (with Shift when it needs it).
bool LookupKey(const std::string& name, uint16_t* key, bool* shift) {
  auto it = KeyNames().find(name);
  if (it != KeyNames().end()) {
    *key = it->second;
    *shift = false;
    return true;
  }
  return name.size() == 1 && vpc::KeyForCharacter(name[0], key, shift);
}

bool ParseNumber(const std::string& s, double& out) {
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  // The whole string must be a number: 1.5x leaves end on the x. An empty string would leave end
  // on the terminator and pass as 0, hence the separate test.
  return !s.empty() && end && *end == '\0';
}

// A duration the run can add to the virtual clock in nanoseconds.
constexpr double kMaxScriptSeconds = 1e6;
bool ParseSeconds(const std::string& s, double& out) {
  // At most 1e6 s is 1e15 ns, a small part of the 9.2e18 an int64_t holds. NaN fails the
  // comparison out >= 0.
  return ParseNumber(s, out) && out >= 0 && out <= kMaxScriptSeconds;
}

// Decimal digits with an optional '-', within lo..hi: what the run reads
// back with atoi.
bool ParseInt(const std::string& s, int lo, int hi) {
  size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
  // Rejects an empty string and a lone '-'. Six digits at most keep atoi within the range of int.
  if (i == s.size() || s.size() - i > 6) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  const int v = std::atoi(s.c_str());
  return v >= lo && v <= hi;
}
constexpr int kMaxMickeys = 32767;

// Splits a line into words; a quoted word keeps a leading '"' as its mark.
bool Tokenize(const std::string& line, std::vector<std::string>& out, std::string& error) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    // Starts a comment only at the beginning of a word: in a#b it belongs to the word, and inside
    // quotes it is text.
    if (line[i] == '#') break;
    if (line[i] == '"') {
      std::string word = "\"";
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        // A backslash takes the next character as it is, so a quote or a backslash can be part of
        // a string; \n gives the letter n, not a line break.
        if (c == '\\' && i < line.size()) {
          word += line[i++];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          word += c;
        }
      }
      if (!closed) {
        error = "unterminated string";
        return false;
      }
      out.push_back(word);
      continue;
    }
    std::string word;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
    out.push_back(word);
  }
  return true;
}

std::u32string DecodeUtf8(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: below 0x80 one byte, 0xC3 two, 0xE2 three. The pair 0xC3
    // 0xA9 gives 3 << 6 | 0x29, that is 0xE9.
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    // The bound on i + k keeps a sequence cut off at the end of the string from reading past it.
    for (int k = 1; k < n && i + k < s.size(); ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += v;
    i += n;
  }
  return out;
}

}  // namespace

bool ParseScript(const std::string& text, std::vector<ScriptCommand>& out, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::vector<std::string> words;
    std::string why;
    if (!Tokenize(line, words, why)) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    if (words.empty()) continue;
    ScriptCommand cmd{words[0], {words.begin() + 1, words.end()}, number};
    const auto& a = cmd.args;
    double d;
    // Returns false so that a check can report and leave in one statement. It reads cmd by
    // reference, so it must not be called once cmd has been moved into out.
    auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(number) + ": " + cmd.verb + ": " + what;
      return false;
    };
    uint16_t key;
    bool shift;
    if (cmd.verb == "wait") {
      if (a.size() != 1 || !ParseSeconds(a[0], d)) return fail("expects SECONDS");
    } else if (cmd.verb == "key") {
      if (a.empty()) return fail("expects at least one key");
      for (const auto& k : a) {
        if (!IsQuoted(k) && !LookupKey(k, &key, &shift)) return fail("unknown key " + k);
      }
    } else if (cmd.verb == "hold") {
      if (a.size() != 2 || !LookupKey(a[0], &key, &shift) || !ParseSeconds(a[1], d)) {
        return fail("expects NAME SECONDS");
      }
    } else if (cmd.verb == "press" || cmd.verb == "release") {
      if (a.size() != 1 || !LookupKey(a[0], &key, &shift)) return fail("expects a key NAME");
    } else if (cmd.verb == "click") {
      if (a.size() < 2 || a.size() > 3 || !ParseInt(a[0], 1, 80) || !ParseInt(a[1], 1, 25) ||
          (a.size() == 3 && a[2] != "left" && a[2] != "right")) {
        return fail("expects COL ROW [left|right]");
      }
    } else if (cmd.verb == "move") {
      if (a.size() != 2 || !ParseInt(a[0], -kMaxMickeys, kMaxMickeys) || !ParseInt(a[1], -kMaxMickeys, kMaxMickeys))
        return fail("expects DX DY");
    } else if (cmd.verb == "until-text") {
      if (a.empty() || a.size() > 2 || !IsQuoted(a[0]) || (a.size() == 2 && !ParseSeconds(a[1], d))) {
        return fail("expects \"TEXT\" [TIMEOUT]");
      }
    } else if (cmd.verb == "until-faded-in") {
      if (a.size() > 1 || (a.size() == 1 && !ParseSeconds(a[0], d))) return fail("expects [TIMEOUT]");
    } else if (cmd.verb == "until-picture") {
      if (a.empty() || a.size() > 3 || !ParseInt(a[0], 1, 640) || (a.size() >= 2 && !ParseInt(a[1], 1, 480)) ||
          a.size() < 2 || (a.size() == 3 && !ParseSeconds(a[2], d))) {
        return fail("expects WIDTH HEIGHT [TIMEOUT]");
      }
    } else if (cmd.verb == "expect-text") {
      if (a.size() != 2 || !ParseInt(a[0], 1, 25) || !IsQuoted(a[1])) {
        return fail("expects ROW \"TEXT\"");
      }
    } else if (cmd.verb == "screenshot" || cmd.verb == "dump-text" || cmd.verb == "dump-cells") {
      if (a.size() != 1) return fail("expects FILE");
    } else {
      return fail("unknown command");
    }
    out.push_back(std::move(cmd));
  }
  return true;
}

// What one run keeps between retraces: the sound capture, the script with its position, the input
// still to be delivered and the wait in progress. At most one of the three waiting flags is set,
// because Run is reached only once all of them are clear.
struct HeadlessHost::State {
  AudioMixer mixer;
  WavWriter wav;
  std::vector<int16_t> mix;

  // Mixes up to now and appends the result; does nothing when no file is open. The count given to
  // Write is in frames, one sample per channel.
  void CaptureTo(int64_t now) {
    if (!wav.is_open()) return;
    mix.clear();
    mixer.MixTo(now, mix);
    wav.Write(mix.data(), mix.size() / kAudioChannels);
  }

  std::vector<ScriptCommand> script;
  // Index of the next command; the one that set a wait is therefore script[pc - 1].
  size_t pc = 0;
  // No command starts before this time; due actions and waits are handled regardless of it.
  int64_t resume_at = 0;
  std::multimap<int64_t, std::function<void()>> actions;
  // until-text or until-picture in progress
  bool waiting_text = false;
  bool waiting_picture = false;
  int picture_w = 0, picture_h = 0;
  std::string wanted;
  int64_t deadline = 0;
  int64_t ran_out_at = -1;
  // until-faded-in in progress: the palette as last seen, and for how many
  // retraces it has stayed so
  bool waiting_fade = false;
  std::array<uint8_t, 768> last_dac{};
  int steady = 0;

  // The palette has stopped changing and is not all black.
  bool FadedIn() {
    const auto& dac = vpc::Vga().dac;
    const bool lit = std::any_of(dac.begin(), dac.end(), [](uint8_t v) { return v != 0; });
    // A change, or an all-black palette, starts the count again. Run sets last_dac to the present
    // palette and Step checks at once, so a lit palette that stays the same counts 1 in that
    // retrace and reaches 12 eleven retraces later.
    steady = dac == last_dac && lit ? steady + 1 : 0;
    last_dac = dac;
    return steady >= kSteadyRetraces;
  }

  // Reports the script line and the visible text, then unwinds out of the program by an exception,
  // so nothing after a call to it runs.
  [[noreturn]] void Fail(const ScriptCommand& cmd, const std::string& why) {
    std::cerr << "script line " << cmd.line << ": " << why << "\n";
    for (const auto& row : VisibleTextRows()) std::cerr << row << "\n";
    std::cerr.flush();
    throw ScriptAbort{kScriptFailed};
  }

  // Actions due at the same time run in the order they were added, as a multimap keeps equal keys
  // in that order. Keys relies on this to press Shift before the key and let it go after.
  void At(int64_t t, std::function<void()> fn) { actions.emplace(t, std::move(fn)); }

  // Schedules the keystrokes of one key name or typed string from t on;
  // returns the time after them.
  int64_t Keys(const std::string& word, int64_t t) {
    if (IsQuoted(word)) {
      for (char32_t c : DecodeUtf8(Unquote(word))) {
        uint16_t key;
        bool shift;
        // Characters with a key go through the keyboard, the rest through their code page 437
        // code; one with neither is skipped but still takes its gap.
        if (c < 0x80 && vpc::KeyForCharacter(static_cast<char>(c), &key, &shift)) {
          if (shift) At(t, [] { vpc::KeyDown(0x2A); });
          At(t, [key] { vpc::KeyDown(key); });
          // Typed keys are down for 20 ms of their 30 ms slot, so each is up before the next goes
          // down.
          At(t + kKeyHoldNs / 2, [key] { vpc::KeyUp(key); });
          if (shift) At(t + kKeyHoldNs / 2, [] { vpc::KeyUp(0x2A); });
        } else if (int code = vpc::UnicodeToCp437(c); code > 0) {
          At(t, [code] { vpc::TypeCharacter(static_cast<uint8_t>(code)); });
        }
        t += kTypeGapNs;
      }
      return t;
    }
    uint16_t key;
    bool shift;
    LookupKey(word, &key, &shift);
    if (shift) At(t, [] { vpc::KeyDown(0x2A); });
    At(t, [key] { vpc::KeyDown(key); });
    At(t + kKeyHoldNs, [key] { vpc::KeyUp(key); });
    if (shift) At(t + kKeyHoldNs, [] { vpc::KeyUp(0x2A); });
    // The command key F1 F2, started at 0 ms, holds F1 until 40 ms and presses F2 at 80 ms.
    return t + kKeyGapNs;
  }

  static bool WriteLines(const std::string& path, const std::vector<std::string>& rows, std::string* error) {
    std::string text;
    for (const auto& r : rows) text += r + "\n";
    return io::WriteFileAtomic(path, text, error);
  }

  // Starts one command and returns at once: waiting is left to Step, through resume_at or a
  // waiting flag. Commands that set neither, such as press, move or screenshot, let the next one
  // run in the same retrace.
  void Run(const ScriptCommand& cmd, int64_t now) {
    const auto& a = cmd.args;
    auto seconds = [](const std::string& s) { return static_cast<int64_t>(std::strtod(s.c_str(), nullptr) * 1e9); };
    uint16_t key;
    bool shift;
    if (cmd.verb == "wait") {
      resume_at = now + seconds(a[0]);
    } else if (cmd.verb == "key") {
      int64_t t = now;
      for (const auto& word : a) t = Keys(word, t);
      resume_at = t;
    } else if (cmd.verb == "hold") {
      LookupKey(a[0], &key, &shift);
      At(now, [key] { vpc::KeyDown(key); });
      At(now + seconds(a[1]), [key] { vpc::KeyUp(key); });
      resume_at = now + seconds(a[1]);
    } else if (cmd.verb == "press" || cmd.verb == "release") {
      LookupKey(a[0], &key, &shift);
      if (cmd.verb == "press") vpc::KeyDown(key); else vpc::KeyUp(key);
    } else if (cmd.verb == "click") {
      const int col = std::atoi(a[0].c_str()), row = std::atoi(a[1].c_str());
      const int button = a.size() == 3 && a[2] == "right" ? 1 : 0;
      // Cells are 8 units apart both ways, so column 80, row 25 goes to (632, 192). The position
      // is set before the press so that the button goes down over that cell.
      vpc::MouseMoveTo((col - 1) * 8, (row - 1) * 8);
      vpc::MouseButton(button, true);
      At(now + 50 * vpc::kNsPerMs, [button] { vpc::MouseButton(button, false); });
      resume_at = now + 100 * vpc::kNsPerMs;
    } else if (cmd.verb == "move") {
      vpc::MouseMotion(std::atoi(a[0].c_str()), std::atoi(a[1].c_str()));
    } else if (cmd.verb == "until-text") {
      waiting_text = true;
      wanted = Unquote(a[0]);
      deadline = now + static_cast<int64_t>((a.size() == 2 ? std::strtod(a[1].c_str(), nullptr) : kUntilDefaultSeconds) * 1e9);
    } else if (cmd.verb == "until-faded-in") {
      waiting_fade = true;
      steady = 0;
      last_dac = vpc::Vga().dac;
      deadline = now + static_cast<int64_t>((a.size() == 1 ? std::strtod(a[0].c_str(), nullptr) : kUntilDefaultSeconds) * 1e9);
    } else if (cmd.verb == "until-picture") {
      waiting_picture = true;
      picture_w = std::atoi(a[0].c_str());
      picture_h = std::atoi(a[1].c_str());
      deadline = now + static_cast<int64_t>((a.size() == 3 ? std::strtod(a[2].c_str(), nullptr) : kUntilDefaultSeconds) * 1e9);
    } else if (cmd.verb == "expect-text") {
      const auto rows = VisibleTextRows();
      const int row = std::atoi(a[0].c_str());
      // Looks once, without waiting. ParseScript limits ROW to 1..25, which keeps row - 1 within
      // the 25 visible rows.
      if (!ShowsText() || rows[row - 1].find(Unquote(a[1])) == std::string::npos) {
        Fail(cmd, "row " + a[0] + " does not contain \"" + Unquote(a[1]) + "\"");
      }
    } else if (cmd.verb == "screenshot") {
      Frame frame;
      RenderFrame(frame);
      std::string error;
      if (!WritePng(frame, a[0], &error)) Fail(cmd, "cannot write " + error);
    } else if (cmd.verb == "dump-text") {
      std::string error;
      if (!WriteLines(a[0], VisibleTextRows(), &error)) Fail(cmd, "cannot write " + error);
    } else if (cmd.verb == "dump-cells") {
      std::string error;
      if (!WriteLines(a[0], VisibleCellRows(), &error)) Fail(cmd, "cannot write " + error);
    }
  }

  // A graphics screen of that size whose DAC is no longer all black.
  static bool PictureShown(int w, int h) {
    int sw = 0, sh = 0;
    if (ShowsText() || !ShownSize(&sw, &sh) || sw != w || sh != h) return false;
    const auto& dac = vpc::Vga().dac;
    return std::any_of(dac.begin(), dac.end(), [](uint8_t v) { return v != 0; });
  }

  // The last text screen searched, by its character codes, and what it gave.
  std::string searched_codes;
  std::string searched_for;
  bool searched_found = false;

  // Text shows only in text mode: the page behind a picture is not seen.
  bool ScreenHas(const std::string& text) {
    if (!ShowsText()) return false;
    std::string codes = VisibleTextCodes();
    // The search is repeated at every retrace of a wait, so an unchanged screen gives the stored
    // answer and the rows are not built again.
    if (codes == searched_codes && text == searched_for) return searched_found;
    searched_codes = std::move(codes);
    searched_for = text;
    searched_found = false;
    for (const auto& row : VisibleTextRows()) {
      if (row.find(text) != std::string::npos) return searched_found = true;
    }
    return false;
  }

  void Step(int64_t now) {
    // Late actions are caught up in time order before a wait is checked, so the checks follow all
    // input due by now.
    while (!actions.empty() && actions.begin()->first <= now) {
      auto fn = std::move(actions.begin()->second);
      actions.erase(actions.begin());
      fn();
    }
    for (;;) {
      if (waiting_fade) {
        // A fulfilled wait falls through, so the next command can start in this same retrace.
        // Success is tested before the deadline, so it wins when both come together.
        if (FadedIn()) {
          waiting_fade = false;
        } else if (now >= deadline) {
          Fail(script[pc - 1], "timed out waiting for the fade-in to end");
        } else {
          return;
        }
      }
      if (waiting_picture) {
        if (PictureShown(picture_w, picture_h)) {
          waiting_picture = false;
        } else if (now >= deadline) {
          Fail(script[pc - 1], "timed out waiting for a " + std::to_string(picture_w) + "x" +
                                   std::to_string(picture_h) + " picture");
        } else {
          return;
        }
      }
      if (waiting_text) {
        if (ScreenHas(wanted)) {
          waiting_text = false;
        } else if (now >= deadline) {
          Fail(script[pc - 1], "timed out waiting for \"" + wanted + "\"");
        } else {
          return;
        }
      }
      if (now < resume_at || pc >= script.size()) break;
      Run(script[pc++], now);
    }
    // The grace period starts only when the last command's pause is over and its actions are
    // delivered, so a long wait at the end of a script is not counted against it.
    if (pc >= script.size() && actions.empty() && !waiting_text && !waiting_fade && !waiting_picture && now >= resume_at) {
      if (ran_out_at < 0) ran_out_at = now;
      if (now - ran_out_at > static_cast<int64_t>(kRunOutGraceSeconds * 1e9)) {
        std::cerr << "script ran out while the program was still running\n";
        for (const auto& row : VisibleTextRows()) std::cerr << row << "\n";
        throw ScriptAbort{kScriptRanOut};
      }
    }
  }
};

HeadlessHost::HeadlessHost(std::vector<ScriptCommand> script, bool scripted, bool echo_console)
    : s_(std::make_unique<State>()), scripted_(scripted), echo_(echo_console) {
  s_->script = std::move(script);
}

HeadlessHost::~HeadlessHost() = default;

bool HeadlessHost::Open(const vpc::Profile&) {
  CatchQuitSignals();
  if (!audio_out_.empty() && !s_->wav.Open(audio_out_)) {
    std::cerr << s_->wav.error() << "\n";
    return false;
  }
  return true;
}

int HeadlessHost::Close(int code) {
  if (!audio_out_.empty()) {
    // Takes in the sound made since the last retrace before the file is closed.
    if (s_->wav.is_open()) s_->CaptureTo(vpc::Now());
    // A capture that could not be written completely is a failed run.
    if (!s_->wav.Close()) {
      std::cerr << s_->wav.error() << "\n";
      if (code == 0) code = 1;
    }
  }
  std::cout.flush();
  return code;
}

void HeadlessHost::Retrace(int64_t now_ns) {
  // Comes before Step, which may throw: the sound up to this retrace has then already been
  // written.
  s_->CaptureTo(now_ns);
  EndRunIfAsked();
  if (scripted_) {
    s_->Step(now_ns);
  } else if (now_ns > static_cast<int64_t>(kUnscriptedLimitSeconds * 1e9)) {
    std::cerr << "no script (ZTG_SCRIPT) and the program still running after " << kUnscriptedLimitSeconds
              << " s of virtual time: stopped\n";
    throw ScriptAbort{kScriptRanOut};
  }
}

void HeadlessHost::ConsoleLine(std::string_view utf8) {
  console_.emplace_back(utf8);
  if (echo_) std::cout << utf8 << "\n" << std::flush;
}

// Largest script read: a test script is a few kilobytes.
constexpr uint64_t kMaxScriptBytes = 16u << 20;

std::unique_ptr<Host> MakeHeadlessHost() {
  std::vector<ScriptCommand> script;
  const char* path = std::getenv("ZTG_SCRIPT");
  // An empty script file still counts as scripted; only an unset or empty variable leaves the run
  // to the unscripted limit.
  const bool scripted = path && *path;
  if (scripted) {
    std::vector<uint8_t> bytes;
    if (const io::ReadResult r = io::ReadFile(path, kMaxScriptBytes, bytes); !r.ok) {
      std::cerr << "cannot read script " << path << " (" << r.cause << ")\n";
      return nullptr;
    }
    const std::string text(bytes.begin(), bytes.end());
    std::string error;
    if (!ParseScript(text, script, error)) {
      std::cerr << path << ": " << error << "\n";
      return nullptr;
    }
  }
  auto h = std::make_unique<HeadlessHost>(std::move(script), scripted);
  // Has to come before Open, which opens the file only when a path is set.
  if (const char* wav = std::getenv("ZTG_AUDIO_OUT"); wav && *wav) h->CaptureAudio(wav);
  return h;
}

}  // namespace host
