// The headless front-end: no window, virtual time running as fast as the
// host allows, driven by a script of timed input and checks.
//
// Script, one command a line ('#' starts a comment):
//   wait SECONDS
//   key NAME...                 press and release each in turn
//   hold NAME SECONDS
//   press NAME / release NAME
//   click COL ROW [left|right]  a text cell, 1-based
//   move DX DY                  mickeys
//   until-text "TEXT" [TIMEOUT] wait until the visible rows contain TEXT
//                               (text mode only: a picture hides the page)
//   until-faded-in [TIMEOUT]    wait until the palette has stopped changing
//                               (a fade-in over) and is not all black
//   until-picture W H [TIMEOUT] wait until a W x H graphics screen shows
//                               colours (its fade in has begun)
//   expect-text ROW "TEXT"      the visible row ROW contains TEXT
//   screenshot FILE.png
//   dump-text FILE              the 25 visible rows as UTF-8
//   dump-cells FILE             the 25 visible rows as character/attribute hex
// ZTG_AUDIO_OUT=FILE.wav captures the mixed sound of the run (48 kHz
// stereo, in virtual time).
// NAME: Esc Enter Space Tab Backspace Del Up Down Left Right Home End PgUp
// PgDn F1-F12 Pause LShift RShift Ctrl Alt, one character, or a quoted
// string that is typed.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"

namespace host {

// Exit codes of a scripted run that did not end by itself.
inline constexpr int kScriptFailed = 125;
inline constexpr int kScriptRanOut = 124;
// How long the program may go on after the last command before the run
// counts as waiting for input that never comes.
inline constexpr double kRunOutGraceSeconds = 5.0;
// A run without a script that has not ended by itself after this much
// virtual time is waiting for input that never comes: it ends with
// kScriptRanOut.
inline constexpr double kUnscriptedLimitSeconds = 60.0;

struct ScriptCommand {
  std::string verb;
  std::vector<std::string> args;
  int line = 0;
};

// Parses a script; on error returns false and sets error to "line N: ...".
bool ParseScript(const std::string& text, std::vector<ScriptCommand>& out, std::string& error);

class HeadlessHost : public Host {
 public:
  // Without a script the program runs without input until it ends by
  // itself, for at most kUnscriptedLimitSeconds; with one (even an empty one) the run ends when the script has
  // run out and the program goes on waiting.
  explicit HeadlessHost(std::vector<ScriptCommand> script = {}, bool scripted = true, bool echo_console = true);
  ~HeadlessHost() override;
  bool Open(const vpc::Profile& profile) override;
  int Close(int code) override;
  void Retrace(int64_t now_ns) override;
  void ConsoleLine(std::string_view utf8) override;
  // Only a run that captures sound takes it.
  bool TakesSound() const override { return !audio_out_.empty(); }

  // Writes the mix of the virtual PC's sound sources to a WAV file from
  // Open to Close.
  void CaptureAudio(const std::string& wav_path) { audio_out_ = wav_path; }

  // What the program wrote to the console, line by line.
  const std::vector<std::string>& console() const { return console_; }

 private:
  struct State;
  std::unique_ptr<State> s_;
  std::vector<std::string> console_;
  std::string audio_out_;
  bool scripted_;
  bool echo_;
};


// Thrown out of the program's flow to end a scripted run early.
struct ScriptAbort {
  int code;
};

}  // namespace host
