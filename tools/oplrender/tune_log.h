// A tune played by the magazine's own player on the virtual PC, recorded as
// a register log for the renderer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "opl_log.h"

namespace oplrender {

// Plays the module for the given time from power-on: the timer service at
// 50 interrupts a second drives the player, and every chip write it makes
// goes into the log at the sample it falls on. False with a message when
// the player does not start the tune.
bool TuneLog(const std::vector<uint8_t>& module, double seconds, OplLog& log, std::string& error);

}  // namespace oplrender
