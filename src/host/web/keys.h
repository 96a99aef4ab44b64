// Keys of the page by position: KeyboardEvent.code names to the set 1
// scancodes the window front-end sends for the same keys.
#pragma once
#include <cstdint>
#include <string_view>

namespace host::web {

// 0 for a key the virtual keyboard does not have.
uint16_t PcKeyForCode(std::string_view code);

}  // namespace host::web
