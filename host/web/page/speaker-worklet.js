'use strict';

// The PC speaker on the audio thread: the project's speaker stream (speaker.wasm), the one the
// desktop runs, places the machine's changes and renders them. This only moves changes in and
// samples out, and says where each change landed.
class SpeakerProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const instance = new WebAssembly.Instance(options.processorOptions.module, {});
    this.stream = instance.exports;
    if (this.stream._initialize) this.stream._initialize();
    this.stream.speaker_start(sampleRate, options.processorOptions.bufferSeconds);
    this.base = null;      // the context frame of the stream's sample 0
    this.ids = [];         // changes given, in order, waiting to be placed
    this.given = 0;        // changes taken, for the page to tell a rest from a change on its way
    this.restSaid = false;
    this.capture = null;   // {samples, filled, startFrame} while the page's tests record
    this.port.onmessage = (ev) => this.message(ev.data);
  }

  message(m) {
    if (m.type === 'change') {
      this.stream.speaker_clock(m.contextTime, m.machineMs);
      const given = this.stream.speaker_give(m.at, m.divisor);
      if (given === 0) {
        this.port.postMessage({type: 'scheduled', id: m.id, queued: false});
        return;
      }
      this.ids.push(m.id);
      ++this.given;
    } else if (m.type === 'capture') {
      this.capture = {samples: new Float32Array(m.frames), filled: 0, startFrame: null};
    }
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const n = out[0].length;
    const position = this.stream.speaker_position();
    // The stream's clock follows the context's, should the context ever skip frames.
    if (this.base === null || this.base + position !== currentFrame) this.base = currentFrame - position;
    const at = this.stream.speaker_pull(currentFrame, n);
    if (!at) return true;
    const samples = new Float32Array(this.stream.memory.buffer, at, n);
    for (const channel of out) channel.set(samples);
    this.placed();
    // Said once a rest: the page stops the context unless a change is on its way.
    const resting = this.stream.speaker_resting() === 1;
    if (resting && !this.restSaid) this.port.postMessage({type: 'rest', given: this.given});
    this.restSaid = resting;
    if (this.capture) this.record(samples);
    return true;
  }

  // Where the changes of this quantum took effect: the page measures its latency from this.
  placed() {
    for (let k = 0, n = this.stream.speaker_placed(); k < n; ++k) {
      const frame = this.stream.speaker_placed_sample(k) + this.base;
      this.port.postMessage({type: 'scheduled', id: this.ids.shift(), queued: true, frame,
                             wanted: this.stream.speaker_placed_wanted(k) + this.base,
                             heardAt: this.stream.speaker_machine_ms(frame)});
    }
  }

  record(samples) {
    const c = this.capture;
    if (c.startFrame === null) c.startFrame = currentFrame;
    const n = Math.min(samples.length, c.samples.length - c.filled);
    c.samples.set(samples.subarray(0, n), c.filled);
    c.filled += n;
    if (c.filled < c.samples.length) return;
    this.port.postMessage({type: 'captured', startFrame: c.startFrame, samples: c.samples},
                          [c.samples.buffer]);
    this.capture = null;
  }
}

registerProcessor('cgapiano-speaker', SpeakerProcessor);
