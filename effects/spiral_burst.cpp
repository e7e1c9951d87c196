// placeholder
#include "effects/effects.h"
namespace vesmar {
void SpiralBurst(Services&, float&, float&, int16_t&, int16_t&) {}
}  // namespace vesmar
