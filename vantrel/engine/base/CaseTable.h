#pragma once
// Letter case of 8-bit text, for the engine: the platform's helpers (platform/core/Text.h).
#include "platform/core/Text.h"

using plat::kLowerCaseTable;
using plat::LowerCase;
using plat::LowerCaseInPlace;
using plat::LowerChar;
using plat::SameTextAscii;
