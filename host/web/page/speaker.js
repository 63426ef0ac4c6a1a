'use strict';

// The PC speaker through WebAudio: one square-wave oscillator whose frequency and gain follow the
// machine's speaker changes, each placed at its machine time plus one fixed latency.
class SpeakerAudio {
  static PIT_HZ = 1193182;
  // Above this a tone is a rest: it must be neither heard nor aliased into something audible.
  static AUDIBLE_HZ = 20000;
  // A square at full scale is loud; a quarter of it peaks near -12 dBFS.
  static LEVEL = 0.25;
  // Time the page has to hand a change to the audio thread before it is due.
  static LATENCY_S = 0.025;
  // Silence this long and the audio thread is stopped; it costs the machine nothing then.
  static SUSPEND_AFTER_MS = 10000;
  // A tone after silence this long takes a fresh reading of the audio clock.
  static RESYNC_AFTER_MS = 500;
  static LOG_MOST = 20000;

  constructor() {
    this.log = [];              // every change, for the page's tests
    this.clockBase = 0;         // performance.now() at machine time 0
    this.context = null;
    this.oscillator = null;
    this.gain = null;
    this.latency = SpeakerAudio.LATENCY_S;
    this.offset = null;         // audio clock minus performance clock, seconds
    this.lastWhen = 0;
    this.audible = false;
    this.silentSince = performance.now();
    this.suspendTimer = 0;
  }

  // From a user gesture: browsers start sound only then.
  unlock() {
    if (!this.context) {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      try {
        this.context = new Context({latencyHint: 'interactive'});
      } catch (e) {
        return;
      }
      this.oscillator = this.context.createOscillator();
      this.oscillator.type = 'square';
      this.gain = this.context.createGain();
      this.gain.gain.value = 0;
      this.oscillator.connect(this.gain).connect(this.context.destination);
      this.oscillator.start();
      this.latency = SpeakerAudio.LATENCY_S + (this.context.baseLatency || 0);
    }
    if (this.context.state === 'suspended') this.resume();
  }

  resume() {
    this.offset = null;
    this.context.resume().catch(() => {});
  }

  change(atMs, divisor) {
    const hz = divisor ? SpeakerAudio.PIT_HZ / divisor : 0;
    const audible = divisor !== 0 && hz <= SpeakerAudio.AUDIBLE_HZ;
    const level = audible ? SpeakerAudio.LEVEL : 0;
    const entry = {at: atMs, divisor, hz, level, when: null, heardAt: null,
                   scheduledAt: performance.now()};
    if (this.log.length >= SpeakerAudio.LOG_MOST) this.log.splice(0, this.log.length / 2);
    this.log.push(entry);
    const wasAudible = this.audible;
    this.audible = audible;
    if (!audible && wasAudible) this.silentSince = entry.scheduledAt;
    if (!this.context) return;
    if (audible && this.context.state === 'suspended') this.resume();
    const when = this.contextTime(atMs, audible && !wasAudible, entry.scheduledAt);
    if (audible) this.oscillator.frequency.setValueAtTime(hz, when);
    this.gain.gain.setValueAtTime(level, when);
    entry.when = when;
    entry.heardAt = (when - this.offset) * 1000;
    this.lastWhen = when;
    this.planSuspend();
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
