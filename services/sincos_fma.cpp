// SPDX-License-Identifier: LGPL-2.1-or-later
// The portable sine and cosine built for processors with FMA and AVX2: the compiler fuses
// multiplies and adds here exactly as it does in the C library's build of the same routines.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "services/sincos.h"

namespace vesmar::sincos_fma {
#include "services/sincos_impl.h"
}  // namespace vesmar::sincos_fma
