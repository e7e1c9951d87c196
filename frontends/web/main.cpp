// The page's entry: runs the show once on the browser's port and tells the page how it ended.
#include <emscripten.h>

#include <cstdio>

#include "frontends/kit/programs.h"
#include "frontends/kit/show_outcome.h"
#include "frontends/web/page_calls.h"
#include "frontends/web/web_port.h"
#include "services/machine.h"
#include "show/show.h"

namespace {

// How a run ended, as the page reads it.
enum RunEnd : int { kEnded = 0, kDataFileFailed = 1, kStopped = 2 };

}  // namespace

// Runs the whole show; returns once it has ended. The page calls it asynchronously: every wait
// of the show returns to the browser and resumes here.
extern "C" EMSCRIPTEN_KEEPALIVE int vesmar_run() {
  vesmar::WebPort port(vesmar_sound_rate());
  vesmar::Machine machine(port);
  port.attach(machine.screen());
  const vesmar::ShowOutcome outcome = vesmar::runShow(machine, [](vesmar::Services& services) {
    vesmar::RunShow(services);
    services.endShow();
  });
  // The last picture stays on the canvas, the data file's message with it.
  port.presentNow();
  switch (outcome.kind) {
    case vesmar::ShowOutcome::Kind::DataFileFailed:
      vesmar_failure(outcome.message.c_str(), machine.dataFileError().c_str());
      return kDataFileFailed;
    case vesmar::ShowOutcome::Kind::Stopped:
      return kStopped;
    case vesmar::ShowOutcome::Kind::Failed:
      std::fputs(vesmar::outcomeReport(vesmar::kWindowProgram, outcome).c_str(), stderr);
      break;
    case vesmar::ShowOutcome::Kind::Ended:
      break;
  }
  return kEnded;
}
