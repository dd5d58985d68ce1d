// The PC speaker through WebAudio. One oscillator with a band-limited square wave (odd
// harmonics; the browser drops those above the audible band per pitch) behind a gain that
// fades in and out in about a millisecond, so tones start and stop without clicks.
// Browsers let a page make sound only after a key or a click: start() is called by every
// input of the page.
'use strict';

var WebSpeaker = (function () {
  const status = WebStatus;
  const VOLUME = 0.12;
  const FADE_SECONDS = 0.0003;
  const LEAD_SECONDS = 0.04;
  const TONE_LOG = 256;
  const speaker = { context: null, oscillator: null, gain: null, offset: null, hz: 0 };
  // Page clock when the first input asked for sound, and when the browser began to play:
  // browsers take from a tenth of a second to more than one in between.
  status.audioAskedMs = null;
  status.audioRunningMs = null;
  // The audio clock, which moves once sound really plays (null before the first input).
  status.audioTime = () => (speaker.context ? speaker.context.currentTime : null);

  function start() {
    if (status.mode === 'script') return;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    try {
      if (!speaker.context) {
        const context = new Context();
        const harmonics = 128;
        const real = new Float32Array(harmonics);
        const imag = new Float32Array(harmonics);
        for (let n = 1; n < harmonics; n += 2) imag[n] = 4 / (Math.PI * n);
        const oscillator = context.createOscillator();
        oscillator.setPeriodicWave(context.createPeriodicWave(real, imag));
        const gain = context.createGain();
        gain.gain.value = 0;
        oscillator.connect(gain);
        gain.connect(context.destination);
        oscillator.start();
        speaker.context = context;
        speaker.oscillator = oscillator;
        speaker.gain = gain;
        status.audioAskedMs = performance.now();
        const noteState = () => {
          status.audio = context.state;
          if (context.state !== 'running' || status.audioRunningMs !== null) return;
          status.audioRunningMs = performance.now();
          // A tone asked for while the browser was still starting the sound sounds now.
          if (speaker.hz > 0) setTone(speaker.hz, context.currentTime);
        };
        context.onstatechange = noteState;
        noteState();
        if (speaker.hz > 0) setTone(speaker.hz, context.currentTime);
      }
      if (speaker.context.state === 'suspended') speaker.context.resume();
    } catch (error) {
      status.audio = 'unavailable';
    }
  }
  function setTone(hz, at) {
    if (hz > 0) {
      speaker.oscillator.frequency.setValueAtTime(hz, at);
      speaker.gain.gain.setTargetAtTime(VOLUME, at, FADE_SECONDS);
    } else {
      speaker.gain.gain.setTargetAtTime(0, at, FADE_SECONDS);
    }
  }
  // The speaker changed at game clock `clock`, due at real time `dueMs` (performance
  // clock). The audio clock keeps the same spacing, a little behind so nothing is late.
  function changed(clock, hz, dueMs) {
    speaker.hz = hz;
    let at = null;
    const context = speaker.context;
    if (context && context.state === 'running') {
      const estimate = context.currentTime - performance.now() / 1000;
      if (speaker.offset === null || Math.abs(estimate - speaker.offset) > 0.05) {
        speaker.offset = estimate;
      }
      at = Math.max(context.currentTime, dueMs / 1000 + speaker.offset + LEAD_SECONDS);
      setTone(hz, at);
    }
    status.tones.push({ clock, hz, at });
    if (status.tones.length > TONE_LOG) status.tones.shift();
  }

  return { start, changed };
})();
