// SPDX-License-Identifier: GPL-2.0-or-later
// The page's side of the calls in page_calls.h. Each one hands over to the page's bridge
// (bridge.js), which the page passes in as Module.page.
mergeInto(LibraryManager.library, {
  vesmar_contract: function (width, height, silentFrom, ended, dataFileFailed, stopped, cut, callsFile) {
    Module.page.contract({width, height, silentFrom, ends: {ended, dataFileFailed, stopped, cut},
      callsFile: UTF8ToString(callsFile)});
  },

  vesmar_seconds_since_midnight: function () {
    return Module.page.secondsSinceMidnight();
  },

  vesmar_show_number: function (hundredths) {
    Module.page.showNumber(hundredths);
  },

  vesmar_clock_ms: function () {
    return Module.page.clock();
  },

  vesmar_show_started: function (origin) {
    Module.page.showStarted(origin);
  },

  vesmar_wait: function (ms, wakeOnKey, keyStamp, wantFrame) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.wait(ms, wakeOnKey !== 0, keyStamp, wantFrame !== 0, wakeUp);
    });
  },

  vesmar_yield: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.breathe(wakeUp);
    });
  },

  vesmar_key_stamp: function () {
    return Module.page.keyStamp;
  },

  vesmar_take_key: function (text, size) {
    const key = Module.page.takeKey();
    if (key === null) return -1;
    return stringToUTF8(key, text, size);
  },

  vesmar_frame_count: function () {
    return Module.page.frameCount();
  },

  vesmar_present: function (rgba, pixels, moment) {
    Module.page.present(HEAPU8.subarray(rgba, rgba + pixels * 4), moment);
  },

  vesmar_picture_flush: function () {
    Module.page.pictureFlush();
  },

  vesmar_sound_rate: function () {
    return Module.page.soundRate();
  },

  vesmar_sound_samples: function (first, samples, count) {
    Module.page.soundSamples(first, HEAPF32.subarray(samples >> 2, (samples >> 2) + count));
  },

  vesmar_sound_silence: function (first, count) {
    Module.page.soundSilence(first, count);
  },

  vesmar_tone: function (frequency, start, duration) {
    Module.page.tone(frequency, start, duration);
  },

  vesmar_sound_flush: function () {
    Module.page.soundFlush();
  },

  vesmar_note: function (name, value) {
    Module.page.note(UTF8ToString(name), value);
  },

  vesmar_failure: function (printed, reason) {
    Module.page.failure(UTF8ToString(printed), UTF8ToString(reason));
  },

  vesmar_stop_requested: function () {
    return Module.page.stopRequested ? 1 : 0;
  },

  vesmar_calm: function () {
    return Module.page.calm ? 1 : 0;
  },
});
