// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The screensaver's resources: its settings dialog and the controls in it.
#define VESMAR_SETTINGS_DIALOG 2003  // the number Windows' own screensavers use for theirs
#define VESMAR_CALM 1001
#define VESMAR_SOUND 1002
