/*
 * Builds the OSC messages that carry EQ bands, one band at a time or as a whole template. A
 * template is first resolved into adjusted bands, and each of them then goes through the
 * single-band builder.
 */
#include "FilterMessages.h"

#include "InstrumentEqTemplates.h"
#include "messaging/UserChannelMessages.h"

oscpkt::Message makeFilterBandMessage (const juce::String& kind, int userOrChannel, int bandIndex, const IIRParams& band,
                                       int templateId, float root, float intensity)
{
    oscpkt::Message m;

    // An unknown kind gives the empty message, which is never sent.
    if (kind.equalsIgnoreCase ("Input"))
        m = makeChannelMessage (1, userOrChannel, "/inputFilter/" + juce::String (bandIndex));
    else if (kind.equalsIgnoreCase ("Output"))
        m = makeUserMessage (userOrChannel, "/outputFilter/" + juce::String (bandIndex));
    else
        return makeEmptyMessage();

    // The order of these pushes is the argument order a receiver reads, so it must stay as it is.
    m.pushInt32 (bandIndex).pushStr (band.type.toStdString());
    m.pushFloat (band.c1).pushFloat (band.c2).pushFloat (band.c3);
    m.pushInt32 (templateId).pushFloat (root).pushFloat (intensity);
    return m;
}

std::vector<oscpkt::Message> makeFilterTemplateMessages (const juce::String& kind, int userOrChannel, int templateId,
                                                         float root, float intensity)
{
    std::vector<oscpkt::Message> messages;
    // An unknown template id gives no bands and so an empty list.
    const auto bands = getInstrumentEqTemplate (templateId, root, intensity);

    for (int i = 0; i < bands.size(); ++i)
    {
        const auto& band = bands.getReference (i);
        // Root and intensity come from the band, so the message carries the limited values, not
        // the caller's.
        messages.push_back (makeFilterBandMessage (kind, userOrChannel, i, band, band.templateId, band.root,
                                                   band.intensity));
    }

    return messages;
}
