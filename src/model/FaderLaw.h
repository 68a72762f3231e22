#pragma once

// The fader law of every channel fader and of a mix's output fader: position 1.0 is 0 dB,
// one position unit spans 30 dB above position 0.3 (-21 dB), and below 0.3 the position
// is proportional to the linear gain. Position 1.2 is +6 dB.
float gainToFaderPosition (float gain);
float faderPositionToGain (float position);
