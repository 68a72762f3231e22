#include "RandomMetersConvolver.h"

float RandomMetersConvolver::nextRandomLevel()
{
    // The generator's 32-bit value scaled to 0..79 by its upper bits, then shifted to -80..-1.
    return (float) (random.nextInt (80) - 80);
}
