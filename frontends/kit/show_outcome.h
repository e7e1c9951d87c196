// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One way for every front-end to run a show on a Machine and learn how it ended: by its own
// rules, at its start because the data file failed (with the report a program prints), stopped
// from outside (ShowStopped), or broken by an error.
#include <functional>
#include <string>
#include <string_view>

#include "services/data_file.h"
#include "services/machine.h"
#include "services/services.h"

namespace vesmar {

struct ShowOutcome {
  enum class Kind { Ended, DataFileFailed, Stopped, Failed };
  Kind kind = Kind::Ended;
  // DataFileFailed: the show's message on the screen. Failed: what went wrong.
  std::string message;
  // DataFileFailed: the file's problem in one line (its path and what is wrong, or that none
  // was found), and where it was looked for.
  std::string problem;
  DataFileLookup lookup;
};

// What a front-end runs on the machine's services: the show itself when empty. It may hand
// the services on wrapped (a tracer, a timestamping decorator). It ends as the show does: by
// returning, by endShow, or by ShowStopped.
using ShowProcedure = std::function<void(Services&)>;

// Runs the procedure on `machine` until it ends.
ShowOutcome runShow(Machine& machine, const ShowProcedure& procedure = {});

// What a program prints on stderr for an outcome: for a failed data file "PROGRAM: MESSAGE
// (problem)" and, when none was found, every place looked in; for an error "PROGRAM: error";
// nothing for a show that ended or was stopped. Every line ends in a newline.
std::string outcomeReport(std::string_view program, const ShowOutcome& outcome);

}  // namespace vesmar
