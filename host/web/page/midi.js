'use strict';

// Web MIDI for the page: once the user allows it, the messages of every MIDI input the browser
// offers, and of any plugged in later, go to the program, which plays their notes on its keys by
// the desktop's own rules (compiled in with the rest of the host).
window.cgapianoMidi = {
  inputs: 0,  // how many inputs are being listened to

  // `send` takes one message's bytes. Resolves to whether MIDI is there to listen to.
  start(send) {
    if (!navigator.requestMIDIAccess) return Promise.resolve(false);
    const listen = (input) => {
      if (input.onmidimessage) return;
      input.onmidimessage = (ev) => {
        if (ev.data && ev.data.length >= 3) send(ev.data);
      };
      this.inputs++;
    };
    // An input unplugged never sends the note-offs of what it held: on every channel, the pedal
    // up (reset all controllers) and all notes off, as a sequencer's panic does.
    const letGo = () => {
      for (let channel = 0; channel < 16; channel++) {
        send(Uint8Array.of(0xB0 | channel, 121, 0));
        send(Uint8Array.of(0xB0 | channel, 123, 0));
      }
    };
    return navigator.requestMIDIAccess().then((access) => {
      access.inputs.forEach(listen);
      access.onstatechange = (ev) => {
        if (!ev.port || ev.port.type !== 'input') return;
        if (ev.port.state === 'connected') listen(ev.port);
        else if (ev.port.state === 'disconnected' && ev.port.onmidimessage) letGo();
      };
      return true;
    }, () => false);
  },
};
