// The page's entry: runs the show once on the browser's port and tells the page how it ended.
#include <emscripten.h>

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
  int end = kEnded;
  try {
    vesmar::RunShow(machine);
    machine.endShow();
  } catch (const vesmar::ShowEnded& ended) {
    end = ended.kind == vesmar::EndKind::DataFileFailed ? kDataFileFailed : kEnded;
  } catch (const vesmar::ShowStopped&) {
    end = kStopped;
  }
  // The last picture stays on the canvas, the data file's message with it.
  port.presentNow();
  if (end == kDataFileFailed) vesmar_failure(machine.lastPrinted().c_str(), machine.dataFileError().c_str());
  return end;
}
