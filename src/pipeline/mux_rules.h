#pragma once

// Moved to the core, which the pipeline builds on.
#include "core/mux_rules.h"
