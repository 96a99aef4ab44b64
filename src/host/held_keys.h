// The keys a front-end has pressed on the virtual keyboard and not yet let
// go, so that they can all be let go when the host's keyboard goes away
// (focus lost, page hidden): otherwise they would never come up.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "vpc/keyboard.h"

namespace host {

class HeldKeys {
 public:
  void Down(uint16_t key) {
    vpc::KeyDown(key);
    held_.push_back(key);
  }
  void Up(uint16_t key) {
    vpc::KeyUp(key);
    std::erase(held_, key);
  }
  void ReleaseAll() {
    for (uint16_t key : held_) vpc::KeyUp(key);
    held_.clear();
  }

 private:
  std::vector<uint16_t> held_;
};

}  // namespace host
