// The quiz: ten questions of four answer boxes, the review of the missed
// ones and the score.
#pragma once
#include <cstdint>

namespace mag {

// Runs the quiz from its item (header and template) in the shared buffer.
void RunQuiz(const uint8_t* item);

}  // namespace mag
