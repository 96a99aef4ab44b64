// What the virtual PC asks of the front-end that shows it. The virtual PC
// calls these; it never includes anything of the front-ends.
#pragma once
#include <cstdint>
#include <string_view>

namespace vpc {

class HostLink {
 public:
  virtual ~HostLink() = default;
  // At the start of every vertical retrace (70 times a virtual second in
  // the 400-line modes): present the frame, deliver pending input, and in
  // real time sleep until the wall clock has caught up with virtual time.
  virtual void Retrace(int64_t now_ns) {}
  // One line the program wrote to the DOS console, as UTF-8 without the
  // line end.
  virtual void ConsoleLine(std::string_view utf8) {}
  // False when nothing ever takes the sound devices' output (a headless run
  // that captures no sound): the devices may then leave it uncomputed.
  virtual bool TakesSound() const { return true; }
};

}  // namespace vpc
