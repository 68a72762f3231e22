/*
 * Turns a user document into the bytes of one datagram: single-line text, wrapped in an OSC
 * message, then compressed on request.
 */
#include "UserInfoDatagrams.h"

#include "messaging/OscPacket.h"
#include "messaging/UntrustedXml.h"

juce::String UserInfoDatagrams::toText (const juce::XmlElement& document)
{
    return document.toString (makeSingleLineFormat (document));
}

juce::MemoryBlock UserInfoDatagrams::encode (const juce::XmlElement& document, bool compress)
{
    oscpkt::Message message (address);
    message.pushStr (toText (document).toStdString());

    const auto wire = message.serialise();
    if (wire.empty())
        return {};

    if (! compress)
        return { wire.data(), wire.size() };

    juce::MemoryOutputStream zipped;
    {
        // The inner scope ends the compressor before the block is read: its destructor flushes the
        // remaining compressed bytes into zipped.
        juce::GZIPCompressorOutputStream zip (zipped, compressionLevel);
        zip.write (wire.data(), wire.size());
    }

    return zipped.getMemoryBlock();
}
