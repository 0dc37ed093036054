#pragma once

#include <cstdint>
#include <functional>

// Reports how far a stage is: `done` units of `total` (bytes of its main input).
// `total` is 0 when the size is unknown. Called from the stage's own thread.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;
