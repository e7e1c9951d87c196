// placeholder
#include "effects/effects.h"
namespace vesmar {
void DotRain(Services&, int16_t&) {}
}  // namespace vesmar
