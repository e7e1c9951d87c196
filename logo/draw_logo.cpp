// placeholder
#include "logo/logo.h"
namespace vesmar {
void DrawLogo(Services&, int16_t&) {}
}  // namespace vesmar
