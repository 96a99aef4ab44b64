// The virtual clock and its event queue. Virtual time moves only inside
// virtual-PC calls; pending interrupts are delivered at those points.
#pragma once
#include <cstdint>
#include <functional>

namespace vpc {

inline constexpr int64_t kNsPerUs = 1000;
inline constexpr int64_t kNsPerMs = 1000000;
inline constexpr int64_t kNsPerSecond = 1000000000;

// Nanoseconds since power-on.
int64_t Now();
// Spends dt of virtual time (the cost of an instruction sequence), handling
// every event due meanwhile and delivering interrupts when enabled.
void Advance(int64_t dt);
// Advance(dt) when it would only move the clock (no event due by then, no
// interrupt to deliver): moves it and returns true; otherwise does nothing
// and returns false.
bool AdvanceIfQuiet(int64_t dt);
// Halts the processor until the next interrupt has been handled. With
// interrupts disabled it still lets due device events run.
void Hlt();
// A busy wait of ms milliseconds, interrupts served meanwhile.
void DelayMs(uint32_t ms);

// Device side: runs fn at virtual time t (never before the current time).
// Returns an id for CancelEvent.
uint64_t ScheduleEvent(int64_t t, std::function<void()> fn);
void CancelEvent(uint64_t id);
// Time of the next event, or INT64_MAX.
int64_t NextEventTime();

}  // namespace vpc
