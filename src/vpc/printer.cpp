#include "vpc/printer.h"

#ifdef ZTG_HAVE_CUPS
#include <cups/cups.h>
#include <dlfcn.h>
#endif

#include <cctype>

#include "vpc/clock.h"
#include "vpc/cp437.h"
#include "vpc/machine.h"
#include "vpc/machine_state.h"

namespace vpc {
namespace {

PrinterState& Printer() { return CurrentMachine().printer; }

constexpr int kConsoleInfo = 0x80D3;  // CON: a device, standard input and output

bool IsCups(const std::string& sink) { return sink == "cups" || sink.rfind("cups:", 0) == 0; }

#ifdef ZTG_HAVE_CUPS
// libcups, loaded at the first printed byte rather than at start: it brings
// some twenty libraries (TLS, Kerberos, service discovery) a run that never
// prints has no use for.
struct Cups {
  decltype(&cupsGetDefault) get_default = nullptr;
  decltype(&cupsCreateJob) create_job = nullptr;
  decltype(&cupsStartDocument) start_document = nullptr;
  decltype(&cupsWriteRequestData) write_request_data = nullptr;
  decltype(&cupsFinishDocument) finish_document = nullptr;
};

// The library's entry points, or null when it is not installed (the
// process keeps it once loaded).
const Cups* LoadCups() {
  static const Cups* loaded = [] () -> const Cups* {
    void* lib = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    static Cups c;
    c.get_default = reinterpret_cast<decltype(c.get_default)>(dlsym(lib, "cupsGetDefault"));
    c.create_job = reinterpret_cast<decltype(c.create_job)>(dlsym(lib, "cupsCreateJob"));
    c.start_document = reinterpret_cast<decltype(c.start_document)>(dlsym(lib, "cupsStartDocument"));
    c.write_request_data = reinterpret_cast<decltype(c.write_request_data)>(dlsym(lib, "cupsWriteRequestData"));
    c.finish_document = reinterpret_cast<decltype(c.finish_document)>(dlsym(lib, "cupsFinishDocument"));
    if (!c.get_default || !c.create_job || !c.start_document || !c.write_request_data || !c.finish_document) {
      return nullptr;
    }
    return &c;
  }();
  return loaded;
}

// One CUPS job of UTF-8 text; false when CUPS refused it.
bool SubmitCupsJob(const std::string& queue_name, const std::string& cp437) {
  const Cups* cups = LoadCups();
  if (!cups) return false;
  const std::string text = PrinterText(cp437);
  const char* queue = queue_name.empty() ? cups->get_default() : queue_name.c_str();
  if (!queue) return false;
  const int job = cups->create_job(CUPS_HTTP_DEFAULT, queue, "Zymara Tallow Gazette", 0, nullptr);
  if (job == 0) return false;
  if (cups->start_document(CUPS_HTTP_DEFAULT, queue, job, "article", CUPS_FORMAT_TEXT, 1) != HTTP_STATUS_CONTINUE) {
    return false;
  }
  if (cups->write_request_data(CUPS_HTTP_DEFAULT, text.data(), text.size()) != HTTP_STATUS_CONTINUE) {
    cups->finish_document(CUPS_HTTP_DEFAULT, queue);
    return false;
  }
  return cups->finish_document(CUPS_HTTP_DEFAULT, queue) == IPP_STATUS_OK;
}
#else
// A build without CUPS (the web page) has no host printer to give a job to.
bool SubmitCupsJob(const std::string&, const std::string&) { return false; }
#endif

void SendJob(PrinterState& p) {
  p.idle_event = 0;
  // The printer file takes what the session printed, appended, in one
  // step; a file that cannot take it is left as it was.
  if (p.file.is_open()) p.file.Commit();
  if (p.job.empty()) return;
  std::string job;
  job.swap(p.job);
  SubmitCupsJob(p.queue, job);
}

void Release(PrinterState& p) { SendJob(p); }

// A session ends when the printer has been idle for a while.
void Touch(PrinterState& p) {
  if (p.idle_event) CancelEvent(p.idle_event);
  p.idle_event = ScheduleEvent(Now() + kPrinterIdleNs, [] { PrinterFlush(); });
}

}  // namespace

PrinterState::~PrinterState() { Release(*this); }

PrinterState& PrinterState::operator=(PrinterState&& o) noexcept {
  if (this != &o) {
    Release(*this);
    file = std::move(o.file);
    job = std::move(o.job);
    o.job.clear();
    queue = std::move(o.queue);
    idle_event = o.idle_event;
    console_info = o.console_info;
  }
  return *this;
}

bool IsPrinterName(std::string_view name) {
  std::string n;
  for (char c : name) n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!n.empty() && n.back() == ':') n.pop_back();
  return n == "LPT1" || n == "PRN";
}

std::string PrinterText(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 2);
  std::string run;
  auto flush = [&] {
    if (!run.empty()) out += Cp437ToUtf8(run);
    run.clear();
  };
  for (char c : cp437) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b < 0x7F) {
      flush();
      out += c;
    } else if (b == '\r' || b == '\n' || b == '\f' || b == '\t') {
      flush();
      out += c;
    } else if (b < 0x20) {
      flush();
      out += ' ';
    } else {
      run += c;
    }
  }
  flush();
  return out;
}

DosResult PrinterWrite(const uint8_t* data, uint16_t count) {
  PrinterState& p = Printer();
  const std::string& sink = CurrentProfile().printer;
  if (sink.empty()) return {0, kDosWriteFault};
  if (IsCups(sink)) {
#ifdef ZTG_HAVE_CUPS
    if (!LoadCups()) return {0, kDosWriteFault};  // no libcups on this host: no printer
#else
    return {0, kDosWriteFault};  // as with no printer at all
#endif
    p.queue = sink.size() > 5 ? sink.substr(5) : std::string();
    p.job.append(reinterpret_cast<const char*>(data), count);
    Touch(p);
    return {count, 0};
  }
  // A printer file: written through the safe writer, its old bytes first,
  // so that it never holds half a session; a link in its place is refused.
  if (!p.file.is_open() && !p.file.Open(sink, true)) return {0, kDosWriteFault};
  if (!p.file.Write(data, count)) {
    p.file.Abort();  // the session's bytes are lost; the file stays as it was
    return {0, kDosWriteFault};
  }
  Touch(p);
  return {count, 0};
}

void PrinterFlush() { SendJob(Printer()); }

DosResult DosIoctlGetInfo(int handle) {
  if (handle >= 0 && handle <= 2) return {kConsoleInfo, 0};
  if (handle == 3) return {0x80C0, 0};
  if (handle == 4) return {Printer().console_info, 0};
  auto& files = CurrentMachine().dos.files;
  auto it = files.find(handle);
  if (it == files.end()) return {0, kDosBadHandle};
  if (it->second.printer) return {it->second.device_info, 0};
  return {0x0002, 0};  // a file on drive C:
}

DosResult DosIoctlSetInfo(int handle, uint16_t info) {
  if (handle >= 0 && handle <= 3) return {0, 0};
  if (handle == 4) {
    Printer().console_info = static_cast<uint16_t>((Printer().console_info & ~0x20) | (info & 0x20));
    return {0, 0};
  }
  auto& files = CurrentMachine().dos.files;
  auto it = files.find(handle);
  if (it == files.end()) return {0, kDosBadHandle};
  if (!it->second.printer) return {0, 1};  // files have no device information to set
  it->second.device_info = static_cast<uint16_t>((it->second.device_info & ~0x20) | (info & 0x20));
  return {0, 0};
}

}  // namespace vpc
