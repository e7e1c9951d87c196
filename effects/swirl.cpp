// placeholder
#include "effects/effects.h"
namespace vesmar {
void Swirl(Services&) {}
}  // namespace vesmar
