/*
 * Collects the numbered messages of a burst and reports loss, order and duration from a timer
 * callback. Each accepted message marks its position and restarts the timer, so the callback comes
 * only after a pause. The callback then logs, clears the state and stops the timer until the next
 * message. One lock guards the state shared by both sides.
 */
#include "VornaOscMeasure.h"

#include "VornaLog.h"
#include "VornaTime.h"

VornaOscMeasure::VornaOscMeasure (const juce::String& measureName)
    : name (measureName)
{
    startTimer (10000);
}

VornaOscMeasure::~VornaOscMeasure()
{
    // Stopped here, while the members that the callback uses still exist.
    stopTimer();
}

void VornaOscMeasure::addTestPacket (const oscpkt::Message& message)
{
    // Arguments that are missing or not int32 leave these at 0, which the range check rejects.
    std::int32_t position = 0, size = 0;
    auto reader = message.arg();

    if (reader.isInt32())
    {
        reader.popInt32 (position);

        if (reader.isInt32())
            reader.popInt32 (size);
    }

    // The sender chooses both numbers: a burst size or position out of range would size
    // the flags at will or index outside them.
    if (size <= 0 || size > maxBurstSize || position < 1 || position > size)
        return;

    const juce::GenericScopedLock<RscCriticalSection> sl (flagsLock);

    burstSize = size;
    startTimer (3000);

    receivedFlags.resize (burstSize + 1);
    receivedFlags.set (position, true);

    const auto now = VornaTime::getMillisecondCounter();

    if (position == 1)
        firstArrival = now;
    else if (position == burstSize)
        lastArrival = now;
    else
        lastArrival = juce::jmax (lastArrival, now);

    // A gap, a swap or a duplicate breaks the order for the rest of the burst: 1, 2, 4 fails at 4,
    // since 4 is not 2 + 1.
    inOrder = inOrder && position == lastPosition + 1;
    lastPosition = position;
    ++receivedCount;

    if (receivedCount >= burstSize || position == burstSize)
        startTimer (2000);
}

void VornaOscMeasure::hiResTimerCallback()
{
    const juce::GenericScopedLock<RscCriticalSection> sl (flagsLock);

    const auto now = VornaTime::getMillisecondCounter();

    if (now < lastArrival || now - lastArrival < 2000)
    {
        startTimer (2000);
        return;
    }

    int lost = 0;
    // Index 0 is unused because positions start at 1. Loss is counted from the flags, not from
    // receivedCount, which a duplicate also raises.
    for (int i = 1; i < receivedFlags.size(); ++i)
        if (! receivedFlags.getUnchecked (i))
            ++lost;

    // Position 1 alone sets no lastArrival, so the time of the report ends the interval.
    if (lastArrival == 0)
        lastArrival = now;

    if (burstSize > 0)
        VornaLog::write ("CRITICAL: " + name + " : Test with " + juce::String (burstSize)
                         + " messages of which we lost " + (lost == 0 ? juce::String ("none") : juce::String (lost))
                         + ". " + (inOrder ? "Correct Order" : "Some unsorted or lost") + ". Took "
                         + juce::String (lastArrival - firstArrival) + "ms and started at "
                         + juce::String (firstArrival) + " ended at " + juce::String (lastArrival));

    receivedFlags.fill (false);
    burstSize = 0;
    firstArrival = lastArrival = 0;
    receivedCount = 0;
    stopTimer();
    lastPosition = 0;
    inOrder = true;
}
