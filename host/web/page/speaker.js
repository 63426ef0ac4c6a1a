'use strict';

// The PC speaker through WebAudio. Where the browser has AudioWorklet, the project's own renderer
// (speaker.wasm, the desktop's band-limited square) runs on the audio thread and each change is
// placed on its frame; elsewhere one square-wave oscillator follows the changes. Either way a
// change sounds at its machine time plus one fixed latency.
class SpeakerAudio {
  static PIT_HZ = 1193182;
  // Above this a tone is a rest: it must be neither heard nor aliased into something audible.
  static AUDIBLE_HZ = 20000;
  // A square at full scale is loud; a quarter of it peaks near -12 dBFS.
  static LEVEL = 0.25;
  // Time the page has to hand a change to the audio thread before it is due, beyond the
  // context's own buffer: a message to the worklet, or a parameter change for the oscillator.
  static WORKLET_LEAD_S = 0.006;
  static OSCILLATOR_LEAD_S = 0.025;
  // Silence this long and the audio thread is stopped; it costs the machine nothing then.
  static SUSPEND_AFTER_MS = 10000;
  // A tone after silence this long takes a fresh reading of the audio clock.
  static RESYNC_AFTER_MS = 500;
  static LOG_MOST = 20000;

  constructor() {
    this.log = [];              // every change, for the page's tests
    this.clockBase = 0;         // performance.now() at machine time 0
    this.context = null;
    this.kind = null;           // 'worklet' or 'oscillator' once sound is on
    this.node = null;
    this.oscillator = null;
    this.gain = null;
    this.latency = SpeakerAudio.OSCILLATOR_LEAD_S;
    this.offset = null;         // audio clock minus performance clock, seconds
    this.lastWhen = 0;
    this.audible = false;
    this.silentSince = performance.now();
    this.suspendTimer = 0;
    this.nextId = 0;
    this.pending = new Map();   // log entries waiting to hear where their change took effect
    this.onCaptured = null;
    // The renderer is compiled while the page loads, so the first gesture need not wait for it.
    this.module = typeof WebAssembly === 'object' && window.AudioWorkletNode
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
    try {
      const module = await this.module;
      if (!module || !this.context.audioWorklet) throw new Error('no AudioWorklet');
      await this.context.audioWorklet.addModule('speaker-worklet.js');
      this.node = new AudioWorkletNode(this.context, 'cgapiano-speaker', {
        numberOfInputs: 0, outputChannelCount: [1], processorOptions: {module}});
      this.node.port.onmessage = (ev) => this.fromWorklet(ev.data);
      this.node.connect(this.context.destination);
      this.kind = 'worklet';
      this.latency = SpeakerAudio.WORKLET_LEAD_S;
    } catch (e) {
      this.oscillator = this.context.createOscillator();
      this.oscillator.type = 'square';
      this.gain = this.context.createGain();
      this.gain.gain.value = 0;
      this.oscillator.connect(this.gain).connect(this.context.destination);
      this.oscillator.start();
      this.kind = 'oscillator';
      this.latency = SpeakerAudio.OSCILLATOR_LEAD_S;
    }
    this.latency += this.context.baseLatency || 0;
    return true;
  }

  resume() {
    this.offset = null;
    this.context.resume().catch(() => {});
  }

  change(atMs, divisor) {
    const hz = divisor ? SpeakerAudio.PIT_HZ / divisor : 0;
    const audible = divisor !== 0 && hz <= SpeakerAudio.AUDIBLE_HZ;
    const level = audible ? SpeakerAudio.LEVEL : 0;
    const entry = {at: atMs, divisor, hz, level, when: null, heardAt: null, frame: null, lateMs: 0,
                   scheduledAt: performance.now()};
    if (this.log.length >= SpeakerAudio.LOG_MOST) this.log.splice(0, this.log.length / 2);
    this.log.push(entry);
    const wasAudible = this.audible;
    this.audible = audible;
    if (!audible && wasAudible) this.silentSince = entry.scheduledAt;
    if (!this.kind) return;
    if (audible && this.context.state === 'suspended') this.resume();
    const when = this.contextTime(atMs, audible && !wasAudible, entry.scheduledAt);
    entry.when = when;
    entry.heardAt = (when - this.offset) * 1000;
    this.lastWhen = when;
    if (this.kind === 'worklet') {
      const id = this.nextId++;
      const frame = Math.round(when * this.context.sampleRate);
      this.pending.set(id, {entry, frame});
      this.node.port.postMessage({type: 'change', id, frame, divisor});
    } else {
      if (audible) this.oscillator.frequency.setValueAtTime(hz, when);
      this.gain.gain.setValueAtTime(level, when);
    }
    this.planSuspend();
  }

  fromWorklet(m) {
    if (m.type === 'scheduled') {
      const asked = this.pending.get(m.id);
      this.pending.delete(m.id);
      if (!asked) return;
      const entry = asked.entry;
      // The frame the renderer took it on: later than asked if the message came too late.
      entry.frame = m.queued ? m.frame : null;
      entry.lateMs = m.queued ? (m.frame - asked.frame) / this.context.sampleRate * 1000 : Infinity;
      entry.heardAt = (m.frame / this.context.sampleRate - this.offset) * 1000;
    } else if (m.type === 'captured' && this.onCaptured) {
      this.onCaptured(m);
    }
  }

  // The next `frames` samples the renderer makes, for the page's tests: resolves to
  // {startFrame, samples}.
  capture(frames) {
    return new Promise((resolve) => {
      this.onCaptured = resolve;
      this.node.port.postMessage({type: 'capture', frames});
    });
  }

  // The audio clock's time for machine time `atMs`, never earlier than what is already played.
  contextTime(atMs, starting, nowMs) {
    const context = this.context;
    if (this.offset === null ||
        (starting && nowMs - this.silentSince > SpeakerAudio.RESYNC_AFTER_MS)) {
      this.offset = context.currentTime - nowMs / 1000;
    }
    const when = (this.clockBase + atMs) / 1000 + this.offset + this.latency;
    return Math.max(when, context.currentTime, this.lastWhen);
  }

  planSuspend() {
    clearTimeout(this.suspendTimer);
    if (this.audible) return;
    this.suspendTimer = setTimeout(() => {
      if (!this.audible && this.context.state === 'running') {
        this.context.suspend().catch(() => {});
        this.offset = null;
      }
    }, SpeakerAudio.SUSPEND_AFTER_MS);
  }
}
