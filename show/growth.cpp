// placeholder
#include "show/show.h"
namespace vesmar {
float FlowAngle(float, const int16_t&) { return 0.0F; }
void GrowthLoop(Services& s, ShowState&) { s.endShow(); }
}  // namespace vesmar
