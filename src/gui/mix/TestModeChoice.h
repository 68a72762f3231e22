#pragma once

// The automatic interface test's pick among count items (0 .. count - 2, as the views have
// always chosen): one 48-bit linear congruential generator (multiplier 25214903917,
// increment 11) for the mix views, seeded with the time in milliseconds at its first use.
// Message thread only.
int chooseTestModeIndex (int count);
