// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker through Web Audio: the show's samples go to an AudioWorklet (speaker-worklet.js)
// that plays each at its own frame of the context's timeline, and the audio output's clock
// becomes the page's, so that what is seen can wait for what is heard.
import {hiddenSeconds} from './clock.js';

// The speaker's stream is handed to the audio thread this far ahead of being heard, beyond the
// output's own latency, so that a busy moment of the page's thread leaves no gap. The picture
// waits as long, so that each frame is seen when its sound is heard.
const SOUND_QUEUE = 0.12;
const WORKLET = 'speaker-worklet.js';

// The worklet's code, fetched with the rest of the page (so that one build's files are used
// together) and handed to the audio thread as a script whatever type the server gave it.
export async function loadWorklet() {
  const response = await fetch(WORKLET);
  if (!response.ok) throw new Error(`${WORKLET} is not on the server (HTTP ${response.status})`);
  const text = await response.text();
  return URL.createObjectURL(new Blob([text], {type: 'text/javascript'}));
}

class Sound {
  constructor(context, node, latency, behind) {
    this.context = context;
    this.node = node;
    this.rate = context.sampleRate;
    this.lead = latency + SOUND_QUEUE;
    // How far the output's stamps run ahead of what is heard: some engines stamp the block
    // they take, not the sound leaving the output.
    this.behind = behind;
    this.figures = {};
    this.onReport = null;
    node.port.onmessage = (event) => this.reported(event.data);
  }

  // The time of the context's timeline being heard now, seconds: from the output's latest
  // stamp, kept between what is rendered and half a second before it.
  heardNow() {
    const stamp = this.context.getOutputTimestamp();
    const seconds = stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000 - this.behind;
    const rendered = this.context.currentTime;
    return Math.min(Math.max(seconds, rendered - 0.5), rendered);
  }

  // Sample n of the stream belongs to the moment origin + n / rate of the page's clock; it is
  // placed on the context's timeline that far ahead of being heard.
  frameOf(first, origin) {
    return first + Math.round((origin + hiddenSeconds() + this.lead) * this.rate);
  }

  samples(first, origin, view) {
    const copy = view.slice();
    this.node.port.postMessage({at: this.frameOf(first, origin), samples: copy}, [copy.buffer]);
  }

  silence(first, origin, count) {
    this.node.port.postMessage({at: this.frameOf(first, origin), silence: count});
  }

  flush() {
    this.node.port.postMessage({flush: true});
  }

  resume() {
    this.context.resume().catch(() => {});
  }

  // What the audio thread reports: its counts, and where sounds began (frames on its
  // timeline, heard at that time of the page's clock).
  reported(message) {
    if (this.onReport) {
      const hidden = hiddenSeconds();
      this.onReport(message.stats, message.onsets.map((frame) => frame / this.rate - hidden));
    }
  }
}

// Makes the sound; called inside a click or key, where browsers let audio start (the context
// is made and resumed right there). Resolves to {sound} or to {sound: null, why}.
export function startSound(worklet) {
  let context;
  try {
    // The show plays by itself and the picture waits for the sound: the output may hold what
    // suits it, and with larger blocks its threads wake half as often (Chromium: from 7 % of a
    // processor to under 4 %; what is seen and heard comes some 50 ms later).
    context = new AudioContext({latencyHint: 'playback'});
  } catch (error) {
    return Promise.resolve({sound: null, why: 'this browser gave the page no audio'});
  }
  context.resume().catch(() => {});
  return (async () => {
    let url;
    try {
      url = await worklet;
      await context.audioWorklet.addModule(url);
    } catch (error) {
      console.warn('vesmar: no sound:', error);
      context.close();
      return {sound: null, why: `the sound's script could not be loaded (${error.message || error})`};
    }
    const node = new AudioWorkletNode(context, 'vesmar-speaker', {numberOfInputs: 0, outputChannelCount: [1]});
    node.connect(context.destination);
    // The clock is the output's: wait until the output runs and its stamps agree with the
    // context's own time (they lie at first), then take what it holds between a block taken
    // and its sound.
    const held = () => {
      const stamp = context.getOutputTimestamp();
      if (!(stamp.contextTime > 0)) return NaN;
      return context.currentTime - stamp.contextTime - (performance.now() - stamp.performanceTime) / 1000;
    };
    const readings = [];
    for (let i = 0; i < 300 && readings.length < 8; ++i) {
      await new Promise((resolve) => setTimeout(resolve, 10));
      // Firefox may hold back a context made in the moments after leaving full screen, then
      // let the page resume it once the page may play sound.
      if (i % 25 === 24 && context.state === 'suspended') context.resume().catch(() => {});
      // Stamps that come with the block just taken hold nothing, give or take a little.
      const h = held();
      if (h > -0.005 && h < 0.5) readings.push(Math.max(h, 0));
      else readings.length = 0;
    }
    if (readings.length < 8) {
      context.close();
      return {sound: null, why: 'the audio output did not start (is there a sound device?)'};
    }
    readings.sort((a, b) => a - b);
    const measured = readings[readings.length - 1];
    const reported = (context.outputLatency || 0) + (context.baseLatency || 0);
    // An output whose stamps hold less than it reports stamps what it takes, not what is heard.
    const sound = new Sound(context, node, Math.max(reported, measured), Math.max(0, reported - measured));
    sound.figures = {outputLatency: context.outputLatency, baseLatency: context.baseLatency,
      measuredLatency: measured, behind: sound.behind};
    return {sound};
  })();
}
