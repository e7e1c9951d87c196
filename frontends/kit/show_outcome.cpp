// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/kit/show_outcome.h"

#include <exception>

#include "logo/logo.h"
#include "show/show.h"

namespace vesmar {
namespace {

ShowOutcome dataFileFailed(const Machine& machine) {
  ShowOutcome outcome;
  outcome.kind = ShowOutcome::Kind::DataFileFailed;
  // A start that failed before printing leaves nothing to quote, so the logo's own failure text
  // stands in.
  outcome.message = machine.lastPrinted().empty() ? kLogoFailureText : machine.lastPrinted();
  outcome.problem = dataFileProblem(machine.dataFileLookup(), kLogoFileBytes);
  outcome.lookup = machine.dataFileLookup();
  return outcome;
}

ShowOutcome failed(std::string message) {
  ShowOutcome outcome;
  outcome.kind = ShowOutcome::Kind::Failed;
  outcome.message = std::move(message);
  return outcome;
}

}  // namespace

// Exceptions derived from std::exception and unknown ones become a Failed outcome here, so callers
// such as ShowLoop::run can decide by kind alone.
ShowOutcome runShow(Machine& machine, const ShowProcedure& procedure) {
  try {
    if (procedure) {
      procedure(machine);
    } else {
      RunShow(machine);
    }
  } catch (const ShowEnded& end) {
    // Any other kind of end falls out of the handler to the final return, and so counts the same
    // as a procedure that simply returned.
    if (end.kind == EndKind::DataFileFailed) return dataFileFailed(machine);
  } catch (const ShowStopped&) {
    ShowOutcome outcome;
    outcome.kind = ShowOutcome::Kind::Stopped;
    return outcome;
  } catch (const std::exception& e) {
    return failed(e.what());
  } catch (...) {
    return failed("the show stopped on an unknown error");
  }
  // A default ShowOutcome has kind Ended and empty texts.
  return {};
}

std::string outcomeReport(std::string_view program, const ShowOutcome& outcome) {
  switch (outcome.kind) {
    case ShowOutcome::Kind::DataFileFailed:
      return dataFileFailureReport(std::string(program), outcome.message, outcome.lookup, kLogoFileBytes);
    case ShowOutcome::Kind::Failed:
      return std::string(program) + ": " + outcome.message + "\n";
    case ShowOutcome::Kind::Ended:
    case ShowOutcome::Kind::Stopped:
      break;
  }
  // Ended and Stopped give an empty string, so a caller that splits the report into lines, as the
  // libretro core does, logs none.
  return {};
}

}  // namespace vesmar
