#include "RoutingObject.h"

juce::String RoutingObject::toString() const
{
    return juce::String (mergeInterface.isEmpty() ? "Routing " : "Merging ")
         + sourceInterface + " " + juce::String (sourceChannel) + " -> "
         + sinkInterface + " " + juce::String (sinkChannel)
         + (mergeInterface.isEmpty() ? juce::String() : " + " + mergeInterface)
         + " (" + juce::String (getUsableChannelCount()) + ")";
}

int RoutingObject::getUsableChannelCount() const
{
    constexpr int limit = 1024;
    const int bySink = limit - juce::jmax (0, sinkChannel);
    const int bySource = limit - juce::jmax (0, sourceChannel);
    return juce::jmax (minimumChannels, juce::jmin (numChannels, bySink, bySource));
}
