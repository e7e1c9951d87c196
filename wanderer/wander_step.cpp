// placeholder
#include "wanderer/wanderer.h"
namespace vesmar {
void WanderStep(Services&, float&, float&, int16_t&, int16_t&, int16_t&, int16_t&, int16_t&, int16_t&, int16_t&) {}
}  // namespace vesmar
