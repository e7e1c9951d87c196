// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker's stream on the audio thread. The show renders its samples on the page's thread
// and sends each run with the frame of the context's timeline at which it is to sound; every
// sample plays at its own frame, so the sound keeps its clock however long the page's thread
// is held up: a run that comes too late loses what is past, and nothing after it shifts.
class VesmarSpeaker extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];        // {at, data: Float32Array or null for silence, length, head}, in order
    this.playing = false;   // the stream has begun: a frame with nothing for it went missing
    this.end = 0;           // the frame after the last block rendered
    this.lastAudible = -Infinity;
    this.quiet = Math.round(sampleRate * 0.02);
    // missing: frames played with nothing come for them yet (and nothing came later but
    // samples); late: samples that came after their time and were dropped; skipped: frames the
    // output went past without asking for them.
    this.stats = {played: 0, audible: 0, peak: 0, missing: 0, late: 0, skipped: 0};
    this.onsets = [];       // frames where a sound began after a quiet stretch, since the last report
    this.sinceReport = 0;
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive(message) {
    if (message.flush) {
      this.queue = [];
      this.playing = false;
      return;
    }
    const data = message.samples || null;
    const length = data ? data.length : message.silence;
    const last = this.queue[this.queue.length - 1];
    if (!data && last && !last.data && last.at + last.length === message.at) {
      last.length += length;
    } else {
      this.queue.push({at: message.at, data, length, head: 0});
    }
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    // Each call renders the block after the last one; the browser's currentFrame now and then
    // stays on the block before, and is followed only when it runs ahead (the output skipped).
    const start = Math.max(currentFrame, this.end);
    if (this.playing && start > this.end) this.stats.skipped += start - this.end;
    const end = start + out.length;
    this.end = end;
    out.fill(0);
    let next = start;  // the first frame of this block not yet accounted for
    while (this.queue.length && next < end) {
      const chunk = this.queue[0];
      const from = chunk.at + chunk.head;
      const left = chunk.length - chunk.head;
      if (from < next) {
        // Came after its time: what is past is dropped. Silence that comes late was heard as
        // it should be; samples that come late are lost.
        const skip = Math.min(next - from, left);
        if (chunk.data) this.stats.late += skip;
        else if (this.playing) this.stats.missing -= skip;
        chunk.head += skip;
        if (chunk.head === chunk.length) this.queue.shift();
        continue;
      }
      if (from >= end) break;
      if (from > next && this.playing) this.stats.missing += from - next;
      next = from;
      const n = Math.min(end - next, left);
      if (chunk.data) {
        const part = chunk.data.subarray(chunk.head, chunk.head + n);
        out.set(part, next - start);
        for (let k = 0; k < n; ++k) {
          const v = Math.abs(part[k]);
          if (v > this.stats.peak) this.stats.peak = v;
          if (v > 1e-4) this.stats.audible++;
          if (v > 0.02) {
            if (next + k - this.lastAudible > this.quiet && this.onsets.length < 4096) this.onsets.push(next + k);
            this.lastAudible = next + k;
          }
        }
      }
      this.playing = true;
      this.stats.played += n;
      chunk.head += n;
      next += n;
      if (chunk.head === chunk.length) this.queue.shift();
    }
    if (next < end && this.playing) this.stats.missing += end - next;
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(out);
    this.sinceReport += out.length;
    if (this.sinceReport >= sampleRate / 4) {
      this.sinceReport = 0;
      this.port.postMessage({stats: this.stats, onsets: this.onsets});
      this.onsets = [];
    }
    return true;
  }
}

registerProcessor('vesmar-speaker', VesmarSpeaker);
