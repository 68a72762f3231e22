#pragma once

#include "MixTestSupport.h"
#include "model/RscUserList.h"

// Everything a load can change, as text: the whole state written at level 100 and
// what the writer leaves out.
inline juce::String stateOf (RscUserList& list)
{
    juce::XmlElement parent ("Show");
    list.writeToXml (&parent, 100);
    juce::String text = parent.toString (juce::XmlElement::TextFormat().singleLine());
    text << "|users " << list.size() << "|snapshots " << list.getNumSnapshots() << "|active "
         << list.getActiveSnapshotId() << "|safe " << list.getRecallSafeSettings().joinIntoString (",")
         << "|safe mixes " << list.getRecallSafeMixes().size() << "|template "
         << (list.getDefaultSettings() != nullptr ? list.getDefaultSettings()->toString() : juce::String());
    return text;
}

// Written values come back with the sign of a zero they were rounded to.
inline juce::String withoutSignedZeros (const juce::String& text)
{
    return text.replace ("\"-0.00000\"", "\"0.00000\"").replace ("\"-0.0\"", "\"0.0\"").replace ("\"-0\"", "\"0\"");
}

// A list without device counts, with something in every section.
inline void fillEverySection (RscUserList& list)
{
    list.getOrCreateUserForOutputs ("Keys", 1, 2);
    list.getOrCreateUserForOutputs ("Drums", 3, 4);
    for (auto* user : list)
        addNamedChannels (*user, 4);
    list.setChannelFilterBand (2, 1, "LowPass", 800.0f, 0.7f, 1.0f, 1, 0.0f, 1.0f);
    list.setInputMapEntry (3, 30, 16);
    list.setOutputMapEntry (1, 5, 2);
    list.addRecallSafeScope (6);
    list.addRecallSafeMix (2);
    list.takeSnapshot ("Before", -1, false);
}

// A whole state of three mixes with every section, as a show file holds it.
inline std::unique_ptr<juce::XmlElement> makeWholeStateDocument()
{
    RscUserList source;
    source.setChannelAndMixCount (8, 3);
    for (auto* user : source)
        addNamedChannels (*user, 8);
    source.getUserForMix (3)->setName ("Vocals", false, false);
    source.setChannelFilterBand (1, 2, "PeakFilter", 2000.0f, 1.0f, 2.0f, 1, 0.0f, 1.0f);
    source.setInputMapEntry (2, 7, 8);
    source.setOutputMapEntry (3, 9, 3);
    source.addRecallSafeScope (3);
    source.takeSnapshot ("Verse", -1, false);
    source.takeSnapshot ("Chorus", -1, false);

    auto document = std::make_unique<juce::XmlElement> ("Show");
    source.writeToXml (document.get(), 100);
    auto* defaults = document->createNewChildElement ("DefaultSettings");
    defaults->createNewChildElement ("ChannelSettingsList");
    return document;
}

