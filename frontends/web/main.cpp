// SPDX-License-Identifier: GPL-2.0-or-later
// The page's entry: tells the page what it needs to know of the show, and runs the show once on
// the browser's port, telling the page how it ended.
#include <emscripten.h>

#include <cstdio>
#include <memory>

#include "frontends/kit/programs.h"
#include "frontends/kit/show_outcome.h"
#include "frontends/web/page_calls.h"
#include "frontends/web/web_port.h"
#include "services/machine.h"
#include "services/speaker.h"
#include "services/trace.h"
#include "show/show.h"

namespace {

// How a run ended, as the page reads it.
enum RunEnd : int { kEnded = 0, kDataFileFailed = 1, kStopped = 2, kCut = 3 };

// Where the calls of a traced run are written, in the page's file system.
constexpr const char* kCallsFile = "calls.txt";

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// The page asks once, before it draws anything: the screen's size, the pitch from which tones
// are silent, the ways a run ends and the file a traced run writes.
extern "C" EMSCRIPTEN_KEEPALIVE void vesmar_introduce() {
  vesmar_contract(vesmar::kScreenWidth, vesmar::kScreenHeight, vesmar::Speaker::kSilentFrom, kEnded, kDataFileFailed,
                  kStopped, kCut, kCallsFile);
}

// Runs the whole show; returns once it has ended. The page calls it asynchronously: every wait
// of the show returns to the browser and resumes here. `traceCalls` > 0: the show's first
// calls are written to kCallsFile as the recorder writes them, and the show is cut after them.
extern "C" EMSCRIPTEN_KEEPALIVE int vesmar_run(int traceCalls) {
  vesmar::WebPort port(vesmar_sound_rate());
  vesmar::Machine machine(port);
  port.attach(machine.screen());
  std::unique_ptr<std::FILE, FileCloser> calls;
  if (traceCalls > 0) calls.reset(std::fopen(kCallsFile, "wb"));
  const auto limit = static_cast<uint64_t>(traceCalls);
  bool cut = false;
  const vesmar::ShowOutcome outcome = vesmar::runShow(machine, [&](vesmar::Services& services) {
    // On the heap: the tracer buffers its lines in 64 kB of its own.
    const auto traced = std::make_unique<vesmar::TracingServices>(services, calls.get());
    if (calls) traced->setCallLimit(limit);
    try {
      vesmar::RunShow(*traced);
      traced->endShow();
    } catch (const vesmar::ShowStopped&) {
      cut = calls && traced->calls() >= limit;
      throw;
    }
  });
  calls.reset();
  // The last picture stays on the canvas, the data file's message with it.
  port.presentNow();
  switch (outcome.kind) {
    case vesmar::ShowOutcome::Kind::DataFileFailed:
      vesmar_failure(outcome.message.c_str(), machine.dataFileError().c_str());
      return kDataFileFailed;
    case vesmar::ShowOutcome::Kind::Stopped:
      return cut ? kCut : kStopped;
    case vesmar::ShowOutcome::Kind::Failed:
      std::fputs(vesmar::outcomeReport(vesmar::kWindowProgram, outcome).c_str(), stderr);
      break;
    case vesmar::ShowOutcome::Kind::Ended:
      break;
  }
  return kEnded;
}
