#pragma once
#include <cstdint>

#include "services/services.h"

namespace vesmar {

// Opens NAME for reading only; a missing file is created empty first (and then has length 0).
// The contents are read when the length is at most maxBytes.
DataFile readDataFile(const char* name, uint64_t maxBytes);

}  // namespace vesmar
