'use strict';

// The PC speaker through WebAudio. Where the browser has AudioWorklet, the project's own speaker
// stream (speaker.wasm, the desktop's) runs on the audio thread: it ties the clocks, places each
// change on its frame and rests the context after a long silence, and this file only hands it
// the changes and the clocks' readings. Elsewhere one square-wave oscillator follows the changes.
class SpeakerAudio {
  // The oscillator is set this long ahead of each change as it comes: a parameter change reaches
  // the audio thread that much later.
  static OSCILLATOR_LEAD_S = 0.025;
  static LOG_MOST = 20000;

  constructor() {
    this.log = [];              // every change, for the page's tests
    this.clockBase = 0;         // performance.now() at machine time 0
    this.context = null;
    this.kind = null;           // 'worklet' or 'oscillator' once sound is on
    this.node = null;
    this.oscillator = null;
    this.gain = null;
    this.tones = null;          // the stream module's own answers: a divisor's tone and level
    this.lastWhen = 0;
    this.nextId = 0;
    this.sent = 0;              // changes handed to the audio thread
    this.pending = new Map();   // log entries waiting to hear where their change took effect
    this.onCaptured = null;
    // The stream is compiled while the page loads, so the first gesture need not wait for it.
    this.module = typeof WebAssembly === 'object'
      ? fetch('speaker.wasm').then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b))
          .catch(() => null)
      : Promise.resolve(null);
  }

  // Creates the audio context. Call it from a user gesture: browsers start sound only then. The
  // returned promise settles once the speaker can take changes.
  unlock() {
    if (!this.context) {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return Promise.resolve(false);
      try {
        this.context = new Context(SpeakerAudio.contextOptions());
      } catch (e) {
        return Promise.resolve(false);
      }
      this.ready = this.connect();
    }
    if (this.context.state === 'suspended') this.resume();
    return this.ready;
  }

  // The page's address may ask for a sample rate (?rate=48000), to compare the page's sound with
  // a recording made at that rate; otherwise the device's own rate is kept.
  static contextOptions() {
    const options = {latencyHint: 'interactive'};
    const rate = Number(new URLSearchParams(location.search).get('rate'));
    if (Number.isInteger(rate) && rate >= 8000 && rate <= 192000) options.sampleRate = rate;
    return options;
  }

  running() {
    return this.context !== null && this.context.state === 'running';
  }

  async connect() {
    const module = await this.module;
    const bufferSeconds = this.context.baseLatency || 0;
    try {
      if (module) {
        this.tones = (await WebAssembly.instantiate(module, {})).exports;
        if (this.tones._initialize) this.tones._initialize();
        this.tones.speaker_start(this.context.sampleRate, bufferSeconds);
      }
      if (!module || !this.context.audioWorklet || !window.AudioWorkletNode) throw new Error('no AudioWorklet');
      await this.context.audioWorklet.addModule('speaker-worklet.js');
      this.node = new AudioWorkletNode(this.context, 'cgapiano-speaker', {
        numberOfInputs: 0, outputChannelCount: [1], processorOptions: {module, bufferSeconds}});
      this.node.port.onmessage = (ev) => this.fromWorklet(ev.data);
      this.node.connect(this.context.destination);
      this.kind = 'worklet';
    } catch (e) {
      this.oscillator = this.context.createOscillator();
      this.oscillator.type = 'square';
      this.gain = this.context.createGain();
      this.gain.gain.value = 0;
      this.oscillator.connect(this.gain).connect(this.context.destination);
      this.oscillator.start();
      this.kind = 'oscillator';
    }
    return true;
  }

  resume() {
    this.context.resume().catch(() => {});
  }

  change(atMs, divisor) {
    const hz = this.tones ? this.tones.speaker_hz(divisor) : 0;
    const level = this.tones ? this.tones.speaker_level(divisor) : 0;
    const entry = {at: atMs, divisor, hz, level, when: null, heardAt: null, frame: null, lateMs: 0,
                   scheduledAt: performance.now()};
    if (this.log.length >= SpeakerAudio.LOG_MOST) this.log.splice(0, this.log.length / 2);
    this.log.push(entry);
    if (!this.kind) return;
    if (this.context.state === 'suspended') this.resume();
    const machineMs = entry.scheduledAt - this.clockBase;
    if (this.kind === 'worklet') {
      const id = this.nextId++;
      this.pending.set(id, entry);
      ++this.sent;
      this.node.port.postMessage({type: 'change', id, at: atMs, divisor,
                                  contextTime: this.context.currentTime, machineMs});
    } else {
      const when = Math.max(this.context.currentTime + SpeakerAudio.OSCILLATOR_LEAD_S + (atMs - machineMs) / 1000,
                            this.context.currentTime, this.lastWhen);
      this.lastWhen = when;
      entry.when = when;
      entry.heardAt = entry.scheduledAt + (when - this.context.currentTime) * 1000;
      if (level) this.oscillator.frequency.setValueAtTime(hz, when);
      this.gain.gain.setValueAtTime(level, when);
    }
  }

  fromWorklet(m) {
    if (m.type === 'scheduled') {
      const entry = this.pending.get(m.id);
      this.pending.delete(m.id);
      if (!entry) return;
      // The frame the stream took it on: later than wanted if the message came too late.
      const rate = this.context.sampleRate;
      entry.frame = m.queued ? m.frame : null;
      entry.lateMs = m.queued ? Math.max(0, m.frame - m.wanted) / rate * 1000 : Infinity;
      entry.when = m.queued ? m.frame / rate : null;
      // On the page's own clock, as the log's other times.
      entry.heardAt = m.queued ? m.heardAt + this.clockBase : null;
    } else if (m.type === 'rest') {
      // The stream has been silent long enough: the audio thread stops, unless a change is on
      // its way to it.
      if (m.given === this.sent && this.context.state === 'running') this.context.suspend().catch(() => {});
    } else if (m.type === 'captured' && this.onCaptured) {
      this.onCaptured(m);
    }
  }

  // The next `frames` samples the stream renders, for the page's tests: resolves to
  // {startFrame, samples}.
  capture(frames) {
    return new Promise((resolve) => {
      this.onCaptured = resolve;
      this.node.port.postMessage({type: 'capture', frames});
    });
  }
}
