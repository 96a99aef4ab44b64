#include "host/quit.h"

#include <signal.h>

#include "host/host.h"
#include "vpc/interrupts.h"

namespace host {
namespace {

volatile sig_atomic_t g_request = -1;
// Set once a request was taken: the program is on its way out.
volatile sig_atomic_t g_leaving = 0;
void (*g_before_default)() = nullptr;

void OnQuitSignal(int sig) {
  if (g_leaving || g_request >= 0) {
    // Asked before and still running: end now, by the signal.
    if (g_before_default) g_before_default();
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  g_request = 128 + sig;
}

}  // namespace

void CatchQuitSignals(void (*before_default)()) {
  // A fresh front-end: nothing asked yet.
  g_request = -1;
  g_leaving = 0;
  g_before_default = before_default;
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction sa{};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

void RequestQuit(int code) {
  if (g_request < 0 && !g_leaving) g_request = code;
}

int TakeQuitRequest() {
  const int code = g_request;
  if (code < 0) return -1;
  g_request = -1;
  g_leaving = 1;
  return code;
}

bool QuitRequested() { return g_request >= 0; }

void EndRunIfAsked() {
  if (g_request < 0 || !vpc::InterruptsEnabled()) return;
  throw HostQuit{TakeQuitRequest()};
}

}  // namespace host
