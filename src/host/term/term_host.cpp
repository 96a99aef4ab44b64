// The terminal front-end: the text page in colour with code page 437 as
// Unicode, pictures as half-block pixels, keys from the terminal's escape
// sequences, xterm SGR mouse reports, sound through SDL when the build has
// it. The terminal is put back as it was on every way out, a fatal signal
// included.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "host/buttons.h"
#include "host/host.h"
#include "host/quit.h"
#include "host/pacing.h"
#include "host/render.h"
#include "host/screenshot.h"
#include "host/term/input.h"
#include "host/term/keys.h"
#include "host/term/screen.h"
#include "vpc/keyboard.h"
#include "vpc/mouse.h"

#ifdef ZTG_HAVE_SDL
#include <SDL2/SDL.h>

#include "host/sdl/audio_out.h"
#endif

namespace host {
namespace {

// Alternate screen, cursor hidden, no line wrap, mouse button and drag
// reports in SGR form, focus reports, the kitty keyboard flags (1 tell
// keys apart, 2 event types, 8 every key as a sequence, 16 its text)
// pushed, then asked for, then the device attributes as the answer's end
// marker.
constexpr char kEnter[] =
    "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[?1004h\x1b[>27u\x1b[?u\x1b[c";
constexpr char kLeave[] =
    "\x1b[?2026l\x1b[<u\x1b[?1004l\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// What a signal handler needs to put the terminal back.
termios g_saved{};
volatile sig_atomic_t g_active = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd pfd{fd, POLLOUT, 0};
        poll(&pfd, 1, 100);
        continue;
      }
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Async-signal-safe: write and tcsetattr only.
void RestoreTerminal() {
  if (!g_active) return;
  g_active = 0;
  WriteAll(STDOUT_FILENO, kLeave, sizeof kLeave - 1);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
}

void OnFatalSignal(int sig) {
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnResize(int) { g_resized = 1; }
void OnContinue(int) { g_continued = 1; }

// SIGINT and SIGTERM end the run through the program's exit path instead
// (host/quit.h); a second one ends it at once, the terminal put back.
constexpr int kFatalSignals[] = {SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGPIPE};

void Handle(int sig, void (*fn)(int)) {
  struct sigaction sa{};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(sig, &sa, nullptr);
}

bool RawMode() {
  termios raw = g_saved;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0;
}

class TermHost : public Host {
 public:
  TermHost() : keys_([](uint16_t key, bool down) { down ? vpc::KeyDown(key) : vpc::KeyUp(key); }) {}
  ~TermHost() override { RestoreTerminal(); }

  bool Open(const vpc::Profile& profile) override {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
      std::cerr << "the terminal front-end needs a terminal\n";
      return false;
    }
    const char* term = std::getenv("TERM");
    if (!term || !*term || std::string(term) == "dumb") {
      std::cerr << "the terminal front-end needs a terminal with colours and cursor addressing\n";
      return false;
    }
    const char* colorterm = std::getenv("COLORTERM");
    const std::string ct = colorterm ? colorterm : "";
    writer_ = term::ScreenWriter(ct == "truecolor" || ct == "24bit");
    stats_ = std::getenv("ZTG_HOST_STATS") != nullptr;
    freeze_at_ = FreezeAtFromEnvironment();
    stem_ = profile.program_name;
    if (auto slash = stem_.find_last_of("\\/"); slash != std::string::npos) stem_ = stem_.substr(slash + 1);
    if (auto dot = stem_.rfind('.'); dot != std::string::npos && dot > 0) stem_ = stem_.substr(0, dot);
    if (stem_.empty()) stem_ = "ztg";
#ifdef ZTG_HAVE_SDL
    // Signals are ours to handle here, not SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (profile.fm || profile.sound_blaster) audio_.Open();
    if (const char* wav = std::getenv("ZTG_AUDIO_OUT"); wav && *wav && !audio_.CaptureTo(wav)) return false;
#endif
    if (tcgetattr(STDIN_FILENO, &g_saved) != 0 || !RawMode()) {
      std::cerr << "cannot set up the terminal: " << std::strerror(errno) << "\n";
      return false;
    }
    g_active = 1;
    for (int sig : kFatalSignals) Handle(sig, OnFatalSignal);
    CatchQuitSignals(RestoreTerminal);
    Handle(SIGWINCH, OnResize);
    Handle(SIGCONT, OnContinue);
    std::atexit(RestoreTerminal);
    WriteAll(STDOUT_FILENO, kEnter, sizeof kEnter - 1);
    ReadSize();
    return true;
  }

  int Close(int code) override {
    RestoreTerminal();
#ifdef ZTG_HAVE_SDL
    const std::string audio_stats = audio_.is_open() ? audio_.Stats() : "";
    audio_.Close();
    if (!audio_.capture_ok() && code == 0) code = 1;
#else
    const std::string audio_stats;
#endif
    for (const auto& line : console_) std::cout << line << "\n";
    for (const auto& note : notes_) std::cerr << note << "\n";
    if (stats_) {
      std::cerr << "term: " << draws_ << " frames drawn, " << bytes_ << " bytes sent, key releases "
                << (parser_.releases_reported() ? "reported" : "synthesised") << ", " << pacer_.restarts()
                << " pacing restarts\n";
      if (!audio_stats.empty()) std::cerr << audio_stats << "\n";
    }
    std::cout.flush();
    return code;
  }

  // As the window: the frame is looked at and the sound mixed first; the
  // wait is left out while all is still (see Pacer); what changed goes out
  // after it.
  void Retrace(int64_t now_ns) override {
#ifdef ZTG_HAVE_SDL
    audio_.Mix(now_ns);
    const bool quiet = audio_.Quiet();
#else
    const bool quiet = true;
#endif
    const bool changed = watch_.Changed();
    const int64_t wall_before = WallNs();
    const bool still = !changed && !redraw_ && quiet && !keys_.AnyHeld() && !parser_.Pending() && !eof_ &&
                       !g_resized && !g_continued;
    if (!pacer_.RunsAhead(now_ns, wall_before, still)) {
      const int64_t due = pacer_.Due(now_ns, wall_before);
      if (WaitForInput(due, Pacer::Leading(due, wall_before))) pacer_.TakeLead(now_ns, WallNs());
    }
#ifdef ZTG_HAVE_SDL
    audio_.Queue(pacer_);
#endif
    const int64_t wall = WallNs();
    if (parser_.Pending() && wall - last_input_ > kEscWaitNs) parser_.Flush(events_);
    now_ = now_ns;
    for (const auto& e : events_) Apply(e, wall);
    events_.clear();
    buttons_.Tick(now_ns);
    keys_.Expire(wall);
    if (g_continued) {  // stopped and continued: the terminal may have been reset
      g_continued = 0;
      RawMode();
      WriteAll(STDOUT_FILENO, kEnter, sizeof kEnter - 1);
      writer_.Invalidate();
    }
    if (g_resized) {
      g_resized = 0;
      ReadSize();
    }
    if (changed || redraw_) {
      redraw_ = false;
      Draw();
    }
    // The virtual PC stopped: the picture stays until a signal ends the run.
    if (freeze_at_ >= 0 && now_ns >= freeze_at_) {
      while (!QuitRequested()) pause();
      freeze_at_ = -1;
    }
    EndRunIfAsked();
  }

  void ConsoleLine(std::string_view utf8) override { console_.emplace_back(utf8); }

 private:
  static constexpr int64_t kEscWaitNs = 30'000'000;

  void ReadSize() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      cols_ = ws.ws_col;
      rows_ = ws.ws_row;
    }
    writer_.Resize(cols_, rows_);
    redraw_ = true;
  }

  // Sleeps until due, taking what the terminal sends meanwhile; with
  // cut_short, input or a signal ends the sleep, and it returns true.
  bool WaitForInput(int64_t due, bool cut_short) {
    char buf[4096];
    for (;;) {
      const int64_t left = due - WallNs();
      if (left <= 0 && !eof_) {
        // One last look without waiting.
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        if (poll(&pfd, 1, 0) <= 0 || !(pfd.revents & (POLLIN | POLLHUP))) return false;
      } else if (left <= 0) {
        return false;
      }
      if (eof_) {
        SleepUntilWall(due);
        return false;
      }
      pollfd pfd{STDIN_FILENO, POLLIN, 0};
      timespec ts{static_cast<time_t>(std::max<int64_t>(left, 0) / 1000000000),
                  static_cast<long>(std::max<int64_t>(left, 0) % 1000000000)};
      const int r = ppoll(&pfd, 1, &ts, nullptr);
      if (r < 0 && errno == EINTR && QuitRequested()) return false;
      if (r < 0 && errno == EINTR) {
        if (cut_short) return true;
        continue;
      }
      if (r <= 0) return false;
      const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n > 0) {
        parser_.Feed(std::string_view(buf, static_cast<size_t>(n)), events_);
        last_input_ = WallNs();
        if (cut_short) return true;
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        eof_ = true;  // the terminal is gone
        RequestQuit(0);
        return false;
      }
    }
  }

  void Apply(const term::InputEvent& e, int64_t wall) {
    switch (e.kind) {
      case term::InputEvent::kKey:
        // Ctrl+C ends the run, as it does in any terminal program.
        if (e.key == 0x2E && (e.mods & term::kCtrl) && e.action != term::InputEvent::kRelease) {
          RequestQuit(kQuitInterrupt);
          break;
        }
        if (e.key == 0x3F && (e.mods & term::kCtrl)) {  // Ctrl+F5: a screenshot
          if (e.action != term::InputEvent::kRelease && e.action != term::InputEvent::kRepeat) Screenshot();
          break;
        }
        keys_.Apply(e, wall);
        break;
      case term::InputEvent::kText: vpc::TypeCharacter(e.cp437); break;
      case term::InputEvent::kMouse: Mouse(e); break;
      case term::InputEvent::kKittyReply:
        parser_.SetReleasesReported((e.flags & 2) != 0);
        break;
      case term::InputEvent::kFocusOut: keys_.ReleaseAll(); break;
      case term::InputEvent::kDeviceReply: break;
    }
  }

  void Screenshot() {
    std::string why;
    const std::string path = SaveScreenshot(ScreenshotFolder(), stem_, why);
    notes_.push_back(path.empty() ? "screenshot: " + why : "screenshot saved to " + path);
  }

  void Mouse(const term::InputEvent& e) {
    int x, y;
    if (text_ && too_small_) return;
    const int col = text_ ? e.col - off_col_ : e.col, row = text_ ? e.row - off_row_ : e.row;
    if (!term::CellToDriver(col, row, text_, picture_, &x, &y)) return;
    vpc::MouseMoveTo(x, y);
    if (e.button >= 0) buttons_.Set(e.button, e.down, now_);
  }

  void Draw() {
    const bool text = ShowsText();
    if (text != text_) writer_.Invalidate();
    text_ = text;
    std::string out;
    if (text) {
      ShownTextCells(cells_);
      term::TextGrid(cells_, grid_);
      int col = -1, row = -1;
      if (!ShownCursor(&col, &row)) col = row = -1;
      too_small_ = cols_ < kTextCols || rows_ < kTextRows;
      off_col_ = too_small_ ? 0 : (cols_ - kTextCols) / 2;
      off_row_ = too_small_ ? 0 : (rows_ - kTextRows) / 2;
      if (too_small_) {
        term::SizeNotice(cols_, rows_, kTextCols, kTextRows, full_);
        out = writer_.Draw(full_, cols_, rows_, -1, -1);
      } else if (off_col_ || off_row_) {
        term::PlaceGrid(grid_, kTextCols, kTextRows, cols_, rows_, off_col_, off_row_, full_);
        out = writer_.Draw(full_, cols_, rows_, col < 0 ? -1 : col + off_col_, row < 0 ? -1 : row + off_row_);
      } else {
        out = writer_.Draw(grid_, kTextCols, kTextRows, col, row);
      }
    } else {
      RenderFrame(frame_);
      picture_ = term::HalfBlockGrid(frame_, cols_, rows_, grid_);
      out = writer_.Draw(grid_, cols_, rows_, -1, -1);
    }
    if (out.empty()) return;
    WriteAll(STDOUT_FILENO, out.data(), out.size());
    ++draws_;
    bytes_ += static_cast<long>(out.size());
  }

  term::InputParser parser_;
  term::KeyFeeder keys_;
  ButtonFeeder buttons_;
  int64_t now_ = 0;
  term::ScreenWriter writer_;
  std::vector<term::InputEvent> events_;
  std::vector<TextCell> cells_;
  std::vector<term::Cell> grid_;
  Frame frame_;
  term::PicturePlace picture_;
  ScreenWatch watch_;
  Pacer pacer_;
#ifdef ZTG_HAVE_SDL
  sdl::AudioOut audio_;
#endif
  std::vector<std::string> console_;
  std::vector<std::string> notes_;  // for standard error once the terminal is back
  std::vector<term::Cell> full_;    // the whole terminal when the text page is centred
  std::string stem_;
  int off_col_ = 0, off_row_ = 0;
  bool too_small_ = false;
  int cols_ = 80, rows_ = 25;
  int64_t last_input_ = 0;
  bool text_ = true;
  bool redraw_ = true;
  bool eof_ = false;
  bool stats_ = false;
  int64_t freeze_at_ = -1;
  long draws_ = 0, bytes_ = 0;
};

}  // namespace

std::unique_ptr<Host> MakeTermHost() { return std::make_unique<TermHost>(); }

}  // namespace host
