// The vote form: groups of boxes, one ticked in each, saved as a form file.
#pragma once
#include <cstdint>

namespace mag {

// Runs the vote from its item (header and template) in the shared buffer.
void RunVoteForm(const uint8_t* item);

}  // namespace mag
