// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/windows/wave_out.h"

#include <algorithm>
#include <cmath>

namespace vesmar {
namespace {

// Beyond what is handed to the device: time for a late wake-up of the show (a tone may start
// up to kToneChainGrace in the past) and the reach of an edge.
constexpr double kSpareLead = WaveOut::kToneChainGrace + 0.010;
// The delay may stray this far from the one aimed at before the mapping moves, seconds, and
// only in a silence this long; beyond the limit it moves wherever nothing heard runs on.
constexpr double kDriftTolerance = 0.005;
constexpr double kMoveAfterSilence = 0.25;
constexpr double kDriftLimit = 0.100;

std::string waveError(MMRESULT result) {
  char text[MAXERRORLENGTH] = {};
  if (waveOutGetErrorTextA(result, text, sizeof text) != MMSYSERR_NOERROR)
    return "waveOut error " + std::to_string(result);
  return text;
}

}  // namespace

bool WaveOut::open(std::string& reason) {
  if (waveOutGetNumDevs() == 0) {
    reason = "no sound output device";
    return false;
  }
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = kRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 2;
  format.nAvgBytesPerSec = kRate * 2;
  done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (done_ == nullptr) {
    reason = "no event for the sound thread";
    return false;
  }
  const MMRESULT result =
      waveOutOpen(&device_, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(done_), 0, CALLBACK_EVENT);
  if (result != MMSYSERR_NOERROR) {
    reason = waveError(result);
    device_ = nullptr;
    CloseHandle(done_);
    done_ = nullptr;
    return false;
  }
  speaker_ = std::make_unique<Speaker>(kRate);
  lead_ = static_cast<double>(kBlocks * kBlockSamples) / kRate + kSpareLead;
  base_ = now_() - lead_;
  measured_ = lead_;
  aim_ = lead_;
  delay_.store(lead_);
  blocks_.assign(kBlocks, std::vector<int16_t>(kBlockSamples));
  headers_.assign(kBlocks, WAVEHDR{});
  scratch_.resize(kBlockSamples);
  // Paused while the first buffers go in, so that they start together.
  waveOutPause(device_);
  for (int i = 0; i < kBlocks; ++i) {
    WAVEHDR& h = headers_[static_cast<size_t>(i)];
    h.lpData = reinterpret_cast<LPSTR>(blocks_[static_cast<size_t>(i)].data());
    h.dwBufferLength = kBlockSamples * 2;
    waveOutPrepareHeader(device_, &h, sizeof h);
    render(h);
  }
  waveOutRestart(device_);
  thread_ = std::thread([this] { feed(); });
  return true;
}

void WaveOut::close() {
  if (device_ == nullptr) return;
  closing_.store(true);
  SetEvent(done_);
  if (thread_.joinable()) thread_.join();
  waveOutReset(device_);
  for (WAVEHDR& h : headers_) waveOutUnprepareHeader(device_, &h, sizeof h);
  waveOutClose(device_);
  device_ = nullptr;
  CloseHandle(done_);
  done_ = nullptr;
}

// Renders the next block into a buffer and hands it to the device.
void WaveOut::render(WAVEHDR& header) {
  {
    std::lock_guard lock(mutex_);
    speaker_->render(rendered_, scratch_.data(), scratch_.size());
    rendered_ += static_cast<int64_t>(scratch_.size());
  }
  int16_t* out = reinterpret_cast<int16_t*>(header.lpData);
  for (size_t i = 0; i < scratch_.size(); ++i) {
    out[i] = static_cast<int16_t>(std::lrint(std::clamp(scratch_[i], -1.0F, 1.0F) * 32767.0F));
  }
  header.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
  waveOutWrite(device_, &header, sizeof header);
}

void WaveOut::feed() {
  // Its wake-ups keep the device fed: it goes ahead of ordinary work.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  while (!closing_.load()) {
    WaitForSingleObject(done_, INFINITE);
    if (closing_.load()) break;
    for (WAVEHDR& h : headers_) {
      if ((h.dwFlags & WHDR_DONE) != 0) render(h);
    }
    measure();
  }
}

// Where the device is playing now tells how long after its moment a sample is heard.
void WaveOut::measure() {
  MMTIME position{};
  position.wType = TIME_SAMPLES;
  if (waveOutGetPosition(device_, &position, sizeof position) != MMSYSERR_NOERROR || position.wType != TIME_SAMPLES)
    return;
  const double now = now_();
  std::lock_guard lock(mutex_);
  const double delay = now - (base_ + static_cast<double>(position.u.sample) / kRate);
  delays_[delayCount_ % delays_.size()] = delay;
  ++delayCount_;
  std::array<double, kDelays> sorted = delays_;
  const size_t n = std::min(delayCount_, delays_.size());
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(sorted.begin(), middle, sorted.begin() + static_cast<std::ptrdiff_t>(n));
  measured_ = *middle;
  delay_.store(measured_, std::memory_order_relaxed);
}

void WaveOut::play(const ToneEvent& tone) {
  if (device_ == nullptr) return;
  std::lock_guard lock(mutex_);
  // The mapping moves only where nothing heard runs on into this tone, and, unless the device
  // has gone far astray, only after a silence, so that a run of tones keeps its rhythm.
  const bool joins = std::fabs(tone.start - lastEnd_) < 1e-9 && lastHeard_;
  const double drift = measured_ - aim_;
  const bool afterSilence = tone.start - heardUntil_ >= kMoveAfterSilence;
  if (!joins && ((afterSilence && std::fabs(drift) > kDriftTolerance) || std::fabs(drift) > kDriftLimit)) {
    // Sooner only by as much as lies between this tone and the last one (a tone already placed
    // stays where it is, and this one must not start inside it) and as has not been rendered.
    const double room = std::min(tone.start - lastEnd_, tone.start - base_ - static_cast<double>(rendered_) / kRate);
    moveBase(drift > 0.0 ? std::min(drift, std::max(0.0, room)) : drift);
  }
  // A tone that would start where the device has already been handed samples moves the mapping
  // on rather than being cut short.
  const double renderedUntil = static_cast<double>(rendered_) / kRate;
  if (!joins && tone.start - base_ < renderedUntil) {
    moveBase(tone.start - renderedUntil - base_);
    // The device holds more than was thought: that much delay is the least it can have.
    aim_ = std::max(aim_, measured_);
  }
  speaker_->schedule({tone.frequency, tone.start - base_, tone.duration});
  lastEnd_ = tone.start + tone.duration;
  lastHeard_ = tone.frequency < Speaker::kSilentFrom;
  if (lastHeard_) heardUntil_ = lastEnd_;
}

// Sample n belongs to port time base_ + n / kRate: moving base_ on by `by` makes everything
// from now on heard `by` sooner after its moment.
void WaveOut::moveBase(double by) {
  base_ += by;
  for (double& d : delays_) d -= by;
  measured_ -= by;
  delay_.store(measured_, std::memory_order_relaxed);
}

void WaveOut::stop() {
  if (device_ == nullptr) return;
  std::lock_guard lock(mutex_);
  speaker_->stop(now_() - base_);
  lastHeard_ = false;
}

}  // namespace vesmar
