// The AdLib card: the FM chip on ports 388h (index and status) and 389h
// (data). Without a card the ports are not answered and read FFh.
#pragma once

#include "vpc/fm_chip.h"

namespace vpc {

// The card's chip, or nullptr when the machine has none.
FmChip* AdlibChip();

// Power-on: a fresh chip on the ports and in the mix, when present.
void PowerOnAdlib(bool present);

}  // namespace vpc
