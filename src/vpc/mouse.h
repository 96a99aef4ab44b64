// The mouse and its driver (interrupt 33h). Text-mode driver coordinates:
// 640 x 200, eight units a character cell.
#pragma once
#include <cstdint>

#include "vpc/interrupts.h"

namespace vpc {

// Host side. Motion is in mickeys; the driver moves its pointer by
// 8 units per 8 mickeys horizontally and 8 units per 16 vertically.
void MouseMotion(int dx_mickeys, int dy_mickeys);
// Puts the pointer at a driver position (what a host with an absolute
// pointer reports); counts as movement.
void MouseMoveTo(int x, int y);
void MouseButton(int button, bool down);  // 0 left, 1 right, 2 middle

// The driver's pointer as the renderer draws it.
bool MousePointerShown();
int MouseX();
int MouseY();

void Int33(Regs& r);

// Power-on, on fresh state: the driver's vectors.
void PowerOnMouse();

}  // namespace vpc
