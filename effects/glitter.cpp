// placeholder
#include "effects/effects.h"
namespace vesmar {
void Glitter(Services&) {}
}  // namespace vesmar
