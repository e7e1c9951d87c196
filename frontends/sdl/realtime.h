// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Real-time priority for the thread that feeds the sound, where the system grants it: the
// scheduler itself when the process may (a real-time limit, or the right to set one), else a
// desktop's real-time kit over the system bus, as sound servers' own clients do. Where neither
// is there it fails quietly; the caller says in its timing log whether it had it.
namespace vesmar {

// For the calling thread; true when it now runs at real-time priority `priority` (1-99).
bool askRealtime(int priority);

}  // namespace vesmar
