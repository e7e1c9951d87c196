// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/windows/saver_settings.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace vesmar {
namespace {

constexpr wchar_t kKey[] = L"Software\\vesmar\\Screensaver";

// The fallback comes back when the value is missing, isn't a DWORD, or is longer than the four
// bytes given in size, since the query then fails.
bool readFlag(HKEY key, const wchar_t* name, bool fallback) {
  DWORD value = 0, size = sizeof value, type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD) {
    return fallback;
  }
  // Anything but 0 counts as on, so a hand-set 2 reads as true.
  return value != 0;
}

bool writeFlag(HKEY key, const wchar_t* name, bool on) {
  const DWORD value = on ? 1 : 0;
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
}

}  // namespace

SaverSettings loadSaverSettings() {
  SaverSettings s;
  HKEY key = nullptr;
  // Before the first save there is no key, and the defaults of SaverSettings stand.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return s;
  s.calm = readFlag(key, L"Calm", s.calm);
  s.sound = readFlag(key, L"Sound", s.sound);
  RegCloseKey(key);
  return s;
}

bool saveSaverSettings(const SaverSettings& settings) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The && stops at the first failure: Sound isn't tried when Calm fails, and a false result can
  // still leave the new Calm stored.
  const bool ok = writeFlag(key, L"Calm", settings.calm) && writeFlag(key, L"Sound", settings.sound);
  RegCloseKey(key);
  return ok;
}

}  // namespace vesmar
