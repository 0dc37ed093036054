#pragma once

// Moved to the core, which the pipeline builds on.
#include "core/alaw.h"
