// placeholder
#include "wanderer/wanderer.h"
namespace vesmar {
void TrapReaction(Services&, float&, float&, int16_t&) {}
}  // namespace vesmar
