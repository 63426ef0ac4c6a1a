'use strict';

// The PC speaker on the audio thread: the project's speaker renderer (speaker.wasm) turns the
// machine's speaker changes into samples, each change on the frame the page asked for.
class SpeakerProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const instance = new WebAssembly.Instance(options.processorOptions.module, {});
    this.renderer = instance.exports;
    if (this.renderer._initialize) this.renderer._initialize();
    this.renderer.speaker_start(sampleRate);
    this.base = null;      // the context frame of the renderer's sample 0
    this.lastSample = 0;   // the renderer's sample of the latest change it holds
    this.waiting = [];     // changes that came before the first quantum
    this.capture = null;   // {samples, filled, startFrame} while the page's tests record
    this.port.onmessage = (ev) => this.message(ev.data);
  }

  message(m) {
    if (m.type === 'change') {
      if (this.base === null)
        this.waiting.push(m);
      else
        this.schedule(m);
    } else if (m.type === 'capture') {
      this.capture = {samples: new Float32Array(m.frames), filled: 0, startFrame: null};
    }
  }

  schedule(m) {
    const sample = Math.max(0, m.frame - this.base);
    const position = this.renderer.speaker_position();
    const queued = this.renderer.speaker_schedule(sample, m.divisor) === 1;
    // The renderer moves a change that comes too late up to the first sample it can still take.
    if (queued) this.lastSample = Math.max(sample, position, this.lastSample);
    // Where the change took effect: the page measures its latency from this.
    this.port.postMessage({type: 'scheduled', id: m.id, frame: this.lastSample + this.base, queued});
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const n = out[0].length;
    const position = this.renderer.speaker_position();
    // The renderer's clock follows the context's, should the context ever skip frames.
    if (this.base === null || this.base + position !== currentFrame) this.base = currentFrame - position;
    for (const m of this.waiting.splice(0)) this.schedule(m);
    const at = this.renderer.speaker_render(n);
    if (!at) return true;
    const samples = new Float32Array(this.renderer.memory.buffer, at, n);
    for (const channel of out) channel.set(samples);
    if (this.capture) this.record(samples);
    return true;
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
