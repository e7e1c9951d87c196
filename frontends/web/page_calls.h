#pragma once
// What the compiled show calls on the page (library.js). The two waits are asynchronous: the
// show sleeps in them while the browser runs.
#include <cstdint>

extern "C" {
// Milliseconds since local midnight, from the page's Date.
double vesmar_ms_since_midnight();
// Milliseconds the page has spent hidden (another tab, a minimised window) since it loaded.
double vesmar_hidden_ms();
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
// Draws a 640 x 350 RGBA picture on the canvas.
void vesmar_present(const uint32_t* rgba);
// The speaker's sample rate, 0 without sound.
int vesmar_sound_rate();
// Samples for the speaker's stream, in order, or a run of silence.
void vesmar_sound_samples(const float* samples, int count);
void vesmar_sound_silence(int count);
// Drops what the stream has not played yet.
void vesmar_sound_flush();
// A figure for the page's report (the title's pace and the like).
void vesmar_note(const char* name, double value);
// The show stopped at its start: the text it printed, and why the data file could not be
// opened (empty when it could).
void vesmar_failure(const char* printed, const char* reason);
// The page asked to stop the running show.
int vesmar_stop_requested();
}
