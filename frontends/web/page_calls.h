// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the compiled show calls on the page (library.js). The two waits are asynchronous: the
// show sleeps in them while the browser runs.
#include <cstdint>

extern "C" {
// What the page learns of the show before it draws anything (main.cpp): the screen's size in
// pixels, the pitch from which tones are beyond hearing, the codes with which vesmar_run ends
// (the show ended, its data file failed, the page stopped it, its traced calls were all made)
// and the file in which a traced run's calls are written.
void vesmar_contract(int width, int height, int silentFrom, int ended, int dataFileFailed, int stopped, int cut,
                     const char* callsFile);
// Seconds since local midnight: the page's Date, or the start of the show the page was asked
// to replay.
double vesmar_seconds_since_midnight();
// The show is seeded from this many hundredths of a second since midnight: its number.
void vesmar_show_number(double hundredths);
// The page's clock, ms: while sound plays the sound's own clock, on which a sample placed at
// time t is heard at t; otherwise the page's steady clock. Time the page spends hidden (another
// tab, a minimised window) is left out: browsers hold back a hidden page's timers, and the show
// would otherwise race to catch up with its schedule on return.
double vesmar_clock_ms();
// A run of the show starts; sample 0 of its sound lies at `origin` (seconds, page's clock).
void vesmar_show_started(double origin);
// Sleeps up to ms; wakes early when a key goes down after keyStamp (wakeOnKey) or at the next
// display frame (wantFrame). Returns 1 when a key woke it.
int vesmar_wait(double ms, int wakeOnKey, int keyStamp, int wantFrame);
// Gives the browser one turn of its event loop.
void vesmar_yield();
// Keys that have gone down since the page started: a stamp to compare.
int vesmar_key_stamp();
// Copies the next waiting key as UTF-8 (at most size - 1 bytes and a 0) and returns its length;
// -1 when none is waiting.
int vesmar_take_key(char* text, int size);
// Display frames the page has seen.
int vesmar_frame_count();
// An RGBA picture of the screen (`pixels` of them, row by row) as it was at `moment` (seconds,
// page's clock): the page shows it when the sound of that moment is heard (at once without
// sound).
void vesmar_present(const uint32_t* rgba, int pixels, double moment);
// The next picture is shown at once, and those still waiting are dropped.
void vesmar_picture_flush();
// The speaker's sample rate, 0 without sound.
int vesmar_sound_rate();
// Samples first .. first + count - 1 of the speaker's stream, in order, or a run of silence;
// sample n belongs to the moment origin + n / rate.
void vesmar_sound_samples(double first, const float* samples, int count);
void vesmar_sound_silence(double first, int count);
// A tone the show played, for the page's figures: pitch, start (page's clock) and length (s).
void vesmar_tone(int frequency, double start, double duration);
// Drops what the stream has not played yet.
void vesmar_sound_flush();
// A figure for the page's report (the title's pace and the like).
void vesmar_note(const char* name, double value);
// The show stopped at its start: the text it printed, and why the data file could not be
// opened (empty when it could).
void vesmar_failure(const char* printed, const char* reason);
// The page asked to stop the running show.
int vesmar_stop_requested();
// 1 while the page shows the show in calm mode (frontends/kit/calm.h).
int vesmar_calm();
}
