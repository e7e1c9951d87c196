// The speaker's stream on the audio thread. The show renders its samples on the page's thread
// and sends them here in order; this plays them back to back, a fixed lead behind, so that the
// page's thread may be busy for a while without a gap in the sound.
class VesmarSpeaker extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = (options && options.processorOptions) || {};
    this.lead = o.lead || 4800;      // samples held before playing starts (again)
    this.limit = o.limit || 19200;   // beyond this the stream has fallen behind: catch up
    this.queue = [];                 // {data: Float32Array} or {silence: count}
    this.head = 0;                   // samples of queue[0] already played
    this.queued = 0;
    this.playing = false;
    this.stats = {played: 0, audible: 0, peak: 0, gaps: 0, dropped: 0};
    this.sinceReport = 0;
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive(message) {
    if (message.samples) {
      this.queue.push({data: message.samples, length: message.samples.length});
      this.queued += message.samples.length;
    } else if (message.silence) {
      const last = this.queue[this.queue.length - 1];
      if (last && !last.data) last.length += message.silence;
      else this.queue.push({data: null, length: message.silence});
      this.queued += message.silence;
    } else if (message.flush) {
      this.queue = [];
      this.head = 0;
      this.queued = 0;
      this.playing = false;
    }
  }

  skip(count) {
    while (count > 0 && this.queue.length) {
      const n = Math.min(count, this.queue[0].length - this.head);
      this.advance(n);
      count -= n;
      this.stats.dropped += n;
    }
  }

  advance(n) {
    this.head += n;
    this.queued -= n;
    if (this.head >= this.queue[0].length) {
      this.queue.shift();
      this.head = 0;
    }
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let i = 0;
    if (!this.playing && this.queued >= this.lead) this.playing = true;
    if (this.playing) {
      if (this.queued > this.limit) this.skip(this.queued - this.lead);
      while (i < out.length && this.queue.length) {
        const chunk = this.queue[0];
        const n = Math.min(out.length - i, chunk.length - this.head);
        if (chunk.data) {
          const part = chunk.data.subarray(this.head, this.head + n);
          out.set(part, i);
          for (let k = 0; k < n; ++k) {
            const v = Math.abs(part[k]);
            if (v > 1e-4) this.stats.audible++;
            if (v > this.stats.peak) this.stats.peak = v;
          }
        } else {
          out.fill(0, i, i + n);
        }
        this.advance(n);
        i += n;
      }
      if (i < out.length) {
        // The page's thread fell behind: wait for a full lead again.
        this.stats.gaps++;
        this.playing = false;
      }
    }
    out.fill(0, i);
    this.stats.played += i;
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(out);
    this.sinceReport += out.length;
    if (this.sinceReport >= sampleRate / 4) {
      this.sinceReport = 0;
      this.port.postMessage(this.stats);
    }
    return true;
  }
}

registerProcessor('vesmar-speaker', VesmarSpeaker);
