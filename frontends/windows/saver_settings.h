// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The screensaver's settings, kept for each user in the registry under
// HKEY_CURRENT_USER\Software\vesmar\Screensaver (DWORD values Calm and Sound, 0 or 1).
namespace vesmar {

struct SaverSettings {
  bool calm = false;   // without the flashes
  bool sound = false;  // a screensaver is silent unless asked
};

SaverSettings loadSaverSettings();
// False when they could not be written.
bool saveSaverSettings(const SaverSettings& settings);

}  // namespace vesmar
