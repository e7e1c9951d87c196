// A speaker that stays silent, linked only while the synthesizer is not built.
#include <algorithm>

#include "services/speaker.h"

namespace vesmar {

Speaker::Speaker(int sampleRate) : rate_(sampleRate) {}
void Speaker::schedule(const ToneEvent&) {}
void Speaker::stop(double) {}
void Speaker::render(int64_t, float* out, size_t count) { std::fill(out, out + count, 0.0F); }

}  // namespace vesmar
