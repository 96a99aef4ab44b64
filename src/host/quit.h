// Ending a run from outside: SIGINT, SIGTERM, Ctrl+C in the terminal, the
// window's close button. The request is taken at the next retrace, where
// the front-end throws HostQuit once; the program then leaves through its
// own exit path. A second signal while that runs ends the process at once.
#pragma once

namespace host {

// Exit codes of a run ended from outside.
inline constexpr int kQuitInterrupt = 130;  // SIGINT, Ctrl+C
inline constexpr int kQuitTerminate = 143;  // SIGTERM
inline constexpr int kQuitClosed = 0;       // the window closed

// Installs the SIGINT and SIGTERM handlers, with no request pending. before_default runs (it must be
// async-signal-safe) before the process ends by a second signal.
void CatchQuitSignals(void (*before_default)() = nullptr);

// Asks for the run to end with code (from the front-end's own input).
void RequestQuit(int code);

// The code asked for, or -1; taking it clears the request, so the program
// is asked only once.
int TakeQuitRequest();

// A request is pending (without taking it).
bool QuitRequested();

// From a front-end's retrace: throws HostQuit with the pending request's
// code, once, when the virtual PC is in its main flow (interrupts enabled:
// not inside a handler, not in a section that shut them off); otherwise
// the request waits for a later retrace.
void EndRunIfAsked();

}  // namespace host
