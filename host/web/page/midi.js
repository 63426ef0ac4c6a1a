'use strict';

// Web MIDI for the page: once the user allows it, the messages of every MIDI input the browser
// offers, and of any plugged in later, go to the program, which plays their notes on its keys.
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
    return navigator.requestMIDIAccess().then((access) => {
      access.inputs.forEach(listen);
      access.onstatechange = (ev) => {
        if (ev.port && ev.port.type === 'input' && ev.port.state === 'connected') listen(ev.port);
      };
      return true;
    }, () => false);
  },
};
