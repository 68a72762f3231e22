// The status report's middle and closing sections: audio clock and its sources, PLL, display,
// watchdog, analog and headphone outputs, zero-latency module, MADI, the interface cards
// (with their update notices in the window's overlay) and the Dante module; then engine B,
// the headphone output and the devices connected to the unit's engine.

#include "StatusScreen.h"

#include "StatusReportText.h"
#include "TaggedReportText.h"

#include "client/OscMsgSenderAdvanced.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/toolkit/UpdateInfo.h"
#include "messaging/CodeTexts.h"
#include "messaging/HeadphoneSensitivity.h"
#include "messaging/VersionNumbers.h"
#include "model/ValueTexts.h"

#include <cmath>

using namespace StatusReportText;

namespace
{
    // Lowest technician mode at which noteCardUpdateText raises a notice; users below it see the
    // update text in the report only.
    constexpr int noticeUserMode = 30;
    // Largest gap in milliseconds between the LastRequest and LastReply values of engine B. The
    // error text in appendClosingSections spells this out as 120 seconds, so change both together.
    constexpr int engineBTimeoutMs = 120000;

    // Wrapped in CharPointer_UTF8 because the plain const char* constructor of juce::String
    // expects ASCII and these bytes lie outside it.
    const juce::String degrees { juce::CharPointer_UTF8 ("\xc2\xb0") };

    // Any mode other than 1 and 2 falls through to "48k", so an unknown value is displayed as 48k
    // and not as an error.
    juce::String madiModeText (int mode)
    {
        return mode == 1 ? "96k HighSpeed" : mode == 2 ? "96k SMUX" : "48k";
    }

    // The card's property set, which a unit may also send as the element's attributes.
    juce::StringPairArray cardProperties (const juce::XmlElement* e)
    {
        // The property set wins: attributes are copied only when it came back empty, so the two
        // sources are not mixed. A null element skips the copy.
        auto set = readProperties (e);
        if (e != nullptr && set.size() == 0)
            for (int i = 0; i < e->getNumAttributes(); ++i)
                set.set (e->getAttributeName (i), e->getAttributeValue (i));
        return set;
    }

    // Lays the pairs out as "key: value" entries, five to a line, each line indented twice. Seven
    // pairs, for example, give one line of five entries and a second line with the rest.
    juce::String detailsListing (const juce::StringPairArray& details)
    {
        juce::String listing;
        for (int i = 0; i < details.size(); ++i)
            listing << details.getAllKeys()[i] << " = " << details.getAllValues()[i] << ", ";

        // The pair separator ", " becomes a line break followed by a space. A comma inside a value
        // is turned into a break as well, so such a value fills more than one of the five places
        // on a line.
        listing = listing.replace (" = ", ": ").replace (",", "\n");

        juce::StringArray tokens;
        // The quote character passed here keeps a quoted stretch in one token even if it holds a
        // break.
        tokens.addTokens (listing, "\n", "\"");

        juce::String s;
        for (int i = 0; i < tokens.size(); i += 5)
        {
            juce::StringArray group;
            // The jmin bound lets the last group be shorter than five without reading past the end
            // of the tokens.
            for (int j = i; j < juce::jmin (i + 5, tokens.size()); ++j)
                group.add (tokens[j]);
            s << "\n" << indent << indent << group.joinIntoString (", ").trim();
        }
        return s;
    }
}

// Formats a level for display, replacing readings below the floor by "<floor". With unit "dB" and
// floor -100, a value of 58 gives a text for "below 60 dB", while 71.2 is rounded up to 72.
juce::String formatLevelWithFloor (float value, const juce::String& unit, float floor)
{
    // -100 is a marker for "use the unit's own floor": 60 for "dB", -60 for any other unit such as
    // "dBV". The exact float comparison works because callers pass the literal itself.
    if (floor == -100.0f)
        floor = unit == "dB" ? 60.0f : -60.0f;

    // The finite test is needed separately, since a NaN compares false with the floor and would
    // otherwise slip through to the rounding below.
    if (! std::isfinite (value) || value < floor)
        return "<" + plain (floor) + unit;

    // Rounds towards the higher level, so -12.4 becomes -12 and not -13. The clamp keeps huge
    // readings within a bounded range before they are formatted.
    return plain (std::ceil (juce::jlimit (-1.0e9f, 1.0e9f, value))) + unit;
}

// Tests one bit of the unit's error code, which is read as hexadecimal text: a code of "1002" has
// bits 1 and 12 set, the two bits this file asks about.
bool StatusScreen::isUnitErrorBitActive (int bit)
{
    // Shifting a 64-bit value by a negative count or by 64 and more is undefined in C++, so such
    // bits are reported as inactive.
    if (bit < 0 || bit > 63)
        return false;

    // The cast to unsigned keeps the shift below free of sign extension when the top bit of the
    // code is set.
    const auto code = (juce::uint64) getUnitErrorCode().getHexValue64();
    return ((code >> bit) & 1u) != 0;
}

//==============================================================================
void StatusScreen::appendAudioSections (juce::String& report, const juce::XmlElement& treeRef)
{
    const auto* tree = &treeRef;
    const int type = getConnectedDeviceType();
    const bool detailed = isDetailedInfoMode();
    const bool maintenance = isMaintenanceMode();
    const auto typeName = getDeviceTypeName (type);

    // Each device type gets its own heading, and type 200 gets none, so its lines continue
    // straight after the preceding text.
    if (type == 3000)
        report << "\nAUDIO SYNC: \n";
    else if (type == 6000)
        report << "\nDANTE AUDIO: \n";
    else if (type != 200)
        report << "\nAUDIO & MODULES: \n";

    // Clock.
    bool routerLocked = false;
    if (auto* router = entry (tree, "Router"))
    {
        // The router's own Master text is preferred; the ClockSource setting is translated to a
        // name only if that attribute is missing. With neither, the source stays empty.
        juce::String source;
        if (has (router, "Master"))
            source = text (router, "Master");
        else if (hasSetting (tree, "ClockSource"))
            source = getClockSourceName (toInt (setting (tree, "ClockSource")), type);

        const bool ready = boolean (router, "Ready");
        const bool firstGenSurface = isFirstGenControlSurface();
        // Second-generation control surfaces skip this summary line but still go through the port
        // list below.
        if (! isSecondGenControlSurface())
        {
            // The status text is tagged by its wording, so changing the phrases that
            // getClockStatusText returns would silently drop the error mark.
            auto clock = getClockStatusText();
            if (clock.contains ("NO SIGNAL.") || clock.contains ("MUTED."))
                clock << "<ERROR>";
            else if (clock.containsIgnoreCase ("mismatch"))
                clock << "<ERROR>";

            report << indent;
            // A first-generation surface that is not ready prints no clock source, and since it
            // also skips the speed mode, only the indent and line end remain.
            if (! (firstGenSurface && ! ready))
                report << "Clock Source: " << source << separator << (ready ? "" : "Not Ready. <ERROR> ") << clock;
            if (! firstGenSurface)
                report << separator << "Speedmode: " << text (router, "SpeedMode");
            report << "\n";
        }

        // Kept beyond this block because the PLL section uses it. Without a Router entry it stays
        // false, which makes the PLL line appear even if the PLL itself is fine.
        routerLocked = boolean (router, "ClockLocked");

        for (auto* port : router->getChildIterator())
        {
            // Only ports marked as possible clock sources are listed.
            if (! boolean (port, "ClkSrc"))
                continue;

            // In detailed mode every clock source port is printed. Otherwise a port has to earn
            // its line: muted while locked, not locked, or a named Dante module. A healthy port
            // and one without signal stay hidden.
            bool shown = detailed;
            juce::String line = indent + text (port, "Name") + ": ";
            if (text (port, "Signal") == "1")
            {
                if (text (port, "Locked") == "1")
                {
                    if (text (port, "Muted") == "1")
                    {
                        line << "Locked BUT MUTED <ERROR>";
                        shown = true;
                    }
                    else
                    {
                        line << "Locked ";
                    }
                }
                else
                {
                    line << "NOT LOCKED <ERROR>";
                    shown = true;
                }

                line << "@ " << text (port, "Clock") << " Hz" << separator << text (port, "Phase") << degrees;
                // Signal is "1" in this branch, so the tag is added exactly when Locked is not
                // "1", following the "NOT LOCKED" mark already on the line.
                if (text (port, "Signal") != text (port, "Locked"))
                    line << "<ERROR>";
                if (has (port, "PhaseOffset"))
                    line << separator << "Offset: " << text (port, "PhaseOffset") << degrees;
                // A single mute is left out; the count is reported from 2 upwards.
                if (has (port, "Mutes") && integer (port, "Mutes") > 1)
                    line << separator << "Mutes: " << text (port, "Mutes") << "<INFO>";
                if (has (port, "XJQClock") && type == 3000 && maintenance)
                {
                    // The default of -1 puts a missing or unreadable clock below the 20 Hz limit,
                    // so it is not printed. The D2 clock below is handled the same way, but is
                    // looked at only if the XJQClock attribute exists.
                    if (decimal (port, "XJQClock", -1.0) > 20.0)
                        line << ", XJQ-Clock: " << text (port, "XJQClock") << " Hz";
                    if (decimal (port, "D2Clock", -1.0) > 20.0)
                        line << ", D2-Clock: " << text (port, "D2Clock") << " Hz";
                }
            }
            else
            {
                line << "NO SIGNAL.";
            }

            // For type 5000 the port named "dante", in any letter case, also carries the module's
            // identity, nested so that each part depends on the one before: no label means no
            // name, address or protocol version either.
            if (type == 5000 && text (port, "Name").equalsIgnoreCase ("dante"))
            {
                if (const auto label = getDanteModuleLabel(); label.isNotEmpty())
                {
                    line << separator << "Module: " << label;
                    if (const auto name = getTirneDanteName(); name.isNotEmpty())
                    {
                        line << separator << name << separator << getTirneDanteIp();
                        // A named module is worth showing outside detailed mode too, even if its
                        // port has no signal.
                        shown = true;
                    }

                    const auto protocol = getTirneDanteProtocolVersion();
                    if (protocol.isNotEmpty() && toInt (protocol) > 1)
                    {
                        line << separator << "V" << protocol;
                        // Unit versions are compared as one integer; 50500 here corresponds to the
                        // 5.5 named in the message. The hint needs both a protocol version above 1
                        // and a unit at or below that number.
                        if (getUnitVersionNumber() <= 50500)
                            line << separator << "<ERROR>For JQZ 5.5 and below please use Dante VORNTE product version 1.0.3";
                    }
                }
            }

            if (shown)
                report << line << "\n";
        }
    }
    else
    {
        report << indent << "No info available <WARN>\n";
    }

    if (auto* pll = entry (tree, "PLL"))
    {
        const bool ready = boolean (pll, "Ready"), locked = boolean (pll, "Locked");
        // A PLL that is ready and locked, with the router locked as well, is left out unless
        // maintenance mode asks for it. Any single failing condition prints the whole line.
        if (! ready || ! locked || ! routerLocked || maintenance)
            report << indent << (ready ? "PLL: Ready. " : "PLL: Not ready. <ERROR>")
                   << (locked ? "Locked" : "Not locked. <ERROR>") << " @ " << text (pll, "SRMode") << " with "
                   << (boolean (pll, "ClockSkipping") ? "ClockSkipping" : "No ClockSkipping") << " and SMUX "
                   << text (pll, "SMUX") << ", Multiplier: " << text (pll, "Multiplier") << ".\n";
    }

    // The display, watchdog and headphone checks report faults only: no entry, or an entry that is
    // ready, adds nothing to the report.
    if (auto* backlight = entry (tree, "Backlight"); type == 1000 && backlight != nullptr && ! boolean (backlight, "Ready"))
        report << "   Display: Error. " << "\n";

    // A watchdog that is present but not enabled is not reported as a fault.
    if (auto* watchdog = entry (tree, "Watchdog");
        watchdog != nullptr && boolean (watchdog, "Enabled") && ! boolean (watchdog, "Ready"))
        report << "\nWatchdog: \n" << indent << "Not ready. " << "\n";

    if (type == 400 || type == 1000)
        report << analogOutputsText (tree, type, indent);

    if (auto* phones = entry (tree, "Phones"); type == 3000 && phones != nullptr && ! boolean (phones, "Ready"))
        report << indent << "Headphone Output: " << "ERROR! " << "\n";

    // Opposite to the checks above: this module is mentioned when it is ready and passed over in
    // silence otherwise.
    if (auto* zeroLatency = entry (tree, "ZeroLatency"); type == 1000 && zeroLatency != nullptr && boolean (zeroLatency, "Ready"))
        report << indent << "ZeroLatency: " << "Ready. " << "\n";

    // MADI.
    if (toBool (getUnitSettings().getValue ("DisableMADI")))
        report << indent << "MADI: DISABLED by PPF \"DisableMADI\" <ERROR>";

    // A MADI entry that is not ready yields no line at all, so the error wording further down
    // concerns a ready interface with stream or clock trouble.
    if (auto* madi = entry (tree, "MADI"); madi != nullptr && boolean (madi, "Ready"))
    {
        report << indent << "MADI: " << text (madi, "nChannels", "0") << " Ch.";
        if (has (madi, "SMUX-RX"))
            report << " RX Mode: " << madiModeText (integer (madi, "SMUX-RX")) << ".";
        if (has (madi, "SMUX-TX"))
            report << " TX Mode: " << madiModeText (integer (madi, "SMUX-TX")) << ".";

        // Type 1000 describes its two BNC connectors with their symbol errors, while the other
        // types are judged by the clock and stream flags.
        if (type == 1000)
        {
            const bool secondInput = boolean (madi, "Direction2");
            report << separator << "BNC1: " << (boolean (madi, "Direction1") ? "Input" : "Out") << separator
                   << "Symbol Errors: " << text (madi, "SymbolErrors1", "N/A") << separator << "BNC2: "
                   << (secondInput ? "Second Input" : "Output");
            // Symbol errors are printed for the second connector only while it works as an input.
            if (secondInput)
                report << separator << "Symbol Errors: " << text (madi, "SymbolErrors2", "N/A");
        }
        else if (boolean (madi, "ClockOK") && boolean (madi, "StreamLock") && boolean (madi, "StreamOK"))
        {
            report << " Ready and Locked.";
        }
        else
        {
            // Names just the first failing condition, in the order stream OK, stream lock, clock.
            // With the stream OK but both lock and clock bad, the text is "Stream NOT locked." and
            // the clock is not mentioned.
            report << " ERROR: "
                   << (! boolean (madi, "StreamOK") ? "Stream NOT OK. "
                                                    : ! boolean (madi, "StreamLock") ? "Stream NOT locked. " : "Clock NOT OK. ");
        }
        report << "\n";
    }

    appendCardSection (report, *tree);

    // Dante module.
    auto* dante = entry (tree, "Dante");
    if (auto* danteChild = child (dante, "Dante"))
    {
        const auto p = readProperties (danteChild);
        const bool firstGenSurface = isFirstGenControlSurface();
        // Shared by both receive lines: either unresolved subscriptions or error bit 1 of the unit
        // marks left and right alike, whatever the text of the single channel says.
        const juce::String subscriptionTag = ! areDanteSubscriptionsResolved() || isUnitErrorBitActive (1) ? "<ERROR>" : "";

        report << indent << "Dante Device Name: " << value (p, "FriendlyName");
        if (detailed)
            report << " (" << value (p, "DefaultName") << ")";
        report << separator << "IP: " << value (p, "IP1:0") << separator;
        report << "Dante Firmware Version: " << value (p, "SoftwareVersion") << separator;
        if (firstGenSurface)
            report << "Model Version: " << value (p, "ModelVersion", "N/A") << separator;
        // First-generation surfaces show the sample rate in detailed mode only; other devices show
        // it in either mode.
        if (! firstGenSurface || detailed)
            report << value (p, "CurrentSampleRate") << "Hz" << separator;
        if (toBool (value (p, "Mute")))
            report << "Muted " << separator << "<WARN>";

        // The presence of tx_util0 decides on the whole traffic group, the error counters
        // included.
        if (hasKey (p, "tx_util0"))
        {
            const int rx = toInt (value (p, "rx_util0")), tx = toInt (value (p, "tx_util0"));
            // The warning starts above 6, so a rate of 6 is printed plainly and 7 is tagged.
            // Receive and transmit are judged separately.
            report << "RX: " << rx << (rx > 6 ? "<WARN>!" : "") << " Mbps" << separator << "TX: " << tx
                   << (tx > 6 ? "<WARN>!" : "") << " Mbps" << separator;
            // One error in either direction prints both counters, so the reader can compare them.
            if (toInt (value (p, "tx_errors0")) >= 1 || toInt (value (p, "rx_errors0")) >= 1)
                report << "<ERROR>" << "RX ERRORS: " << value (p, "rx_errors0") << separator << "TX ERRORS: "
                       << value (p, "tx_errors0") << separator;
        }

        report << (firstGenSurface ? "UltimoX2" : "IPCore (DanteIP-Zynq-DDR)");

        if (firstGenSurface)
        {
            // Either part being older than its latest known version is enough for the hint. The
            // versions are parsed to numbers first, because comparing them as text would place
            // "10" before "9".
            if (parseVersionNumber (value (p, "SoftwareVersion")) < parseVersionNumber (getLatestUltimoSoftware())
                || parseVersionNumber (value (p, "ModelVersion")) < parseVersionNumber (getLatestUltimoModelSoftware()))
                report << "\n" << indent << "<WARN>New Dante Firmware available via Dante Controller > Dante Updater!";
            if (value (p, "UpdateNecessary").isNotEmpty())
                report << "\n" << indent << "<ERROR>This JQZ requires at least Dante version " << value (p, "UpdateNecessary");
        }

        const bool follow = isDanteAutoConnect();
        report << "\n" << indent << "Dante Follow: " << (follow ? "ON" : "OFF");
        if (follow)
        {
            // The name of the followed transmitter comes from the configured Dante device name,
            // with the GorvelName of the remote app's settings as fallback.
            auto name = getDanteDeviceName();
            if (name.isEmpty())
                name = getRemoteAppSettings().getValue ("GorvelName");
            // Sanitised before the visibility lookup, so that the name searched for and the name
            // printed are the same. The "(Unavailable)" suffix must be added after the lookup for
            // the same reason.
            name = sanitiseUnitName (name);
            if (! isDanteDeviceVisible (name))
                name << " (Unavailable)<ERROR>";
            report << separator << "Transmitter Dante Device Name: " << name;
        }
        report << "\n";

        // Writes one receive channel from the property keys it is given. It captures the report
        // and properties by reference, so it is meant for use within this block only.
        const auto receiveLine = [&] (const char* subscriptionKey, const char* channelKey, const char* deviceKey,
                                      const char* signalKey, const char* noSubscription, const char* caption)
        {
            const auto subscription = value (p, subscriptionKey);
            if (subscription == "No subscription")
            {
                // The text passed for this case brings its own line end, so the early return
                // leaves the report on a fresh line.
                report << indent << noSubscription;
                return;
            }

            report << indent << caption << value (p, channelKey) << "@" << value (p, deviceKey) << separator
                   << subscription << " ";
            // Any lock state other than "Unlocked" is printed as it stands.
            if (value (p, "DeviceLock") != "Unlocked")
                report << value (p, "DeviceLock");
            // An "unresolved" text on this channel forces the error tag; otherwise the shared tag
            // applies. The choice between the two keeps the tag from appearing twice.
            report << (subscription.containsIgnoreCase ("unresolved") ? juce::String ("<ERROR>") : subscriptionTag) << ": "
                   << value (p, signalKey) << "\n";
        };

        receiveLine ("SubscriptionRX1", "ChannelRX1_SubChannel", "ChannelRX1_SubDevice", "SignalRX1",
                     "Receive (Left):   NO SUBSCRIPTION! <INFO>\n", "Receive (Left):   ");
        receiveLine ("SubscriptionRX2", "ChannelRX2_SubChannel", "ChannelRX2_SubDevice", "SignalRX2",
                     "Receive (Right): NO SUBSCRIPTION! <INFO>\n", "Receive (Right): ");
        report << indent << "Transmit (Return Left):   " << value (p, "SignalTX1") << "\n";
        report << indent << "Transmit (Return Right): " << value (p, "SignalTX2") << " ";
    }
}

//==============================================================================
void StatusScreen::appendCardSection (juce::String& report, const juce::XmlElement& treeRef)
{
    const auto* tree = &treeRef;
    const int type = getConnectedDeviceType();
    auto* cards = entry (tree, "XJQInterface");
    // A type 2000 device counts as an orange box only if it has interface card status; without it
    // the section is skipped just like for other types.
    const bool orangeBox = type == 2000 && hasInterfaceCardStatus();
    if (cards == nullptr || ! (type == 3000 || orangeBox))
        return;

    const bool detailed = isDetailedInfoMode();
    const auto typeName = getDeviceTypeName (type);
    const juce::String prefix = orangeBox ? "ORANGE BOX | " : "";
    // Collected separately and added to the report at the end, because it is not known yet whether
    // any port is ready and the heading is needed.
    juce::String section = orangeBox ? "" : "\nXJQ CARDS:\n";
    // Counts ready ports from 1. It is the position under which noteCardUpdateText remembers a
    // card's text, unlike the ID, which is what the user sees.
    int k = 0;

    for (auto* port : cards->getChildIterator())
    {
        if (! port->getTagName().equalsIgnoreCase ("XjqPort") || ! boolean (port, "Ready"))
            continue;

        ++k;
        const int id = integer (port, "ID");
        section << indent << prefix << "XJQ" << id << ": ";

        auto* statusElement = child (port, "CardStatus");
        auto* detailsElement = child (port, "CardDetails");
        if (statusElement != nullptr)
        {
            const auto p = cardProperties (statusElement);
            auto cardType = text (port, "CardTypeString");
            auto version = value (p, "CardVersion");
            // The card version is looked for in three places in turn: the status properties, the
            // status element itself, then the card details. The first one that is not empty is
            // used.
            if (version.isEmpty())
                version = text (statusElement, "CardVersion");
            if (version.isEmpty() && detailsElement != nullptr)
                version = value (cardProperties (detailsElement), "CardVersion");

            const bool dante = cardType.startsWithIgnoreCase ("Dante");
            // Must come after all three lookups, otherwise a Dante card whose version sits in the
            // details would be tagged.
            if (version.isEmpty() && dante)
                cardType << "<WARN>";
            // "Rev3" becomes "3", so the number test below can work. An empty version does not
            // reach 3 and leaves the card type unchanged.
            const auto bareVersion = version.replace ("Rev", "");
            if (dante && toInt (bareVersion) >= 3)
                cardType << "z";

            // An all-zero date is the mark for a missing FPGA image; an absent date does not count
            // as one.
            const bool fpgaMissing = value (p, "FPGADate") == "0000/00/00";
            section << cardType << " @ " << value (p, "SampleRate") << "Hz" << separator << " Temp: "
                    << value (p, "Temperature") << degrees << "C";
            if (fpgaMissing)
                section << "<ERROR>";

            if (section.contains ("<ERROR>") || detailed)
                section << separator << "Firmware: " << value (p, "TivaVersion") << separator << "FPGA: "
                        << value (p, "FPGADate") << separator << (fpgaMissing ? "<ERROR>" : "") << version << " ";

            if (detailed && hasKey (p, "EchosOK"))
            {
                // A card that sent no echo yet reports 0 sent: no loss figure then.
                const double sent = hasKey (p, "EchosSent") ? toDouble (value (p, "EchosSent")) : 1.0;
                // With 1000 echoes sent and 990 returned this gives a loss of 1.0%.
                if (sent > 0.0)
                    section << separator << "Loss: " << fixed (100.0 - toDouble (value (p, "EchosOK")) * 100.0 / sent, 1)
                            << "%";
            }

            if (text (port, "CardTypeString").equalsIgnoreCase ("Optocore") && detailsElement != nullptr)
            {
                const auto d = cardProperties (detailsElement);
                section << separator << "ID: " << value (d, "OptocoreID", "unknown") << separator << "Channels to/from "
                        << typeName << " " << value (d, "OptocoreOutputs0", "unknown") << "/"
                        << value (d, "OptocoreInputs0", "unknown") << ". ";
            }

            // The text is built once and used twice, in the report and for the notice, so both say
            // the same.
            const auto update = makeCardUpdateText (p, typeName);
            section << update;
            noteCardUpdateText (k, id, update);
        }
        else
        {
            // Without a status element, a router signal on this port tells a silent card from an
            // empty slot.
            section << (hasRouterSignal ("XJQ" + juce::String (id)) ? "NOT RESPONDING.<WARN>" : "NOT INSTALLED.");
        }

        // Stands outside the branch above, so a port without status still lists its details if it
        // has any.
        if (detailed && detailsElement != nullptr)
            section << detailsListing (cardProperties (detailsElement));
        section << "\n";
    }

    // With no ready port nothing is added, which also keeps the heading out of the report.
    if (k > 0)
        report << section;
}

// Describes the firmware and the FPGA update one after the other, each by the keys the card sends:
// finished is tested before started, and started before required. The result is empty if there is
// nothing to tell, and every line begins with a line break so it can be appended to the card's
// line.
juce::String StatusScreen::makeCardUpdateText (const juce::StringPairArray& p, const juce::String& typeName)
{
    const juce::String lead = "\n" + indent + indent;
    const auto powerCycle = "Please power cycle " + typeName + " <ERROR>";
    juce::String u;
    bool guidance = false;

    if (hasKey (p, "UpdatingTivaFinished"))
    {
        u << lead << "Firmware update: Finished<INFO>";
        // A missing UpdateFPGA reads as -1 and thus as not outstanding. With the value 1 and no
        // FPGA progress the text says the FPGA update is outstanding; with 0 it asks for the power
        // cycle. Once FPGA progress is reported, neither line appears, as the second half below
        // covers it.
        if (toInt (value (p, "UpdateFPGA", "-1"), -1) > 0 && ! hasKey (p, "UpdatingFpgaProgress"))
            u << lead << "<WARN>FPGA update: Outstanding";
        else if (! hasKey (p, "UpdatingFpgaProgress"))
            u << lead << powerCycle;
    }
    else if (hasKey (p, "UpdatingTivaStarted"))
    {
        u << lead << "<WARN>Firmware update: Started";
        if (hasKey (p, "UpdatingTivaProgress"))
            u << ": " << value (p, "UpdatingTivaProgress") << "%";
    }
    else
    {
        if (toInt (value (p, "UpdatingRequired")) == 1)
        {
            u << lead << "Update Required!<ERROR>";
            guidance = true;
        }
        if (hasKey (p, "TIVAUpdateAvailable") && toInt (value (p, "TIVAUpdateNecessary")) > 0
            && ! hasKey (p, "UpdatingTivaFinished"))
        {
            u << lead << "Firmware Update Required! <ERROR>" << value (p, "TIVAUpdateAvailable") << ". ";
            guidance = true;
        }
    }

    if (hasKey (p, "UpdatingFpgaFinished"))
    {
        u << lead << "FPGA update: Finished. ";
        // Mirror of the firmware case: the power cycle is requested only if no firmware update is
        // still outstanding or in progress.
        if (toInt (value (p, "UpdateTIVA", "-1"), -1) > 0 && ! hasKey (p, "UpdatingTivaProgress"))
            u << lead << "<WARN>Firmware update: outstanding";
        else if (! hasKey (p, "UpdatingTivaProgress"))
            u << lead << powerCycle;
    }
    else if (hasKey (p, "UpdatingFpgaStarted"))
    {
        u << lead << "<WARN>FPGA update: Started";
        if (hasKey (p, "UpdatingFpgaProgress"))
            u << ": " << value (p, "UpdatingFpgaProgress") << "% ";
    }
    else if (hasKey (p, "FPGAUpdateAvailable") && toInt (value (p, "FPGAUpdateNecessary")) > 0
             && ! hasKey (p, "UpdatingFpgaFinished"))
    {
        u << lead << "FPGA update: Required! <ERROR>" << value (p, "FPGAUpdateAvailable") << ". ";
        // Up to three separate causes set this flag, so that the menu path below is printed once
        // and not after each of them.
        guidance = true;
    }

    if (guidance)
        u << lead << "Go to CONFIG > INFO > SET > Update XJQ Firmware.<WARN>";

    // The bit belongs to the unit and not to one card, so while it is active every card with a
    // status gets this line, possibly in addition to one from above.
    if (isUnitErrorBitActive (12))
        u << lead << powerCycle;

    return u;
}

// Remembers the last update text per card position and raises a notice only when it changes.
// Without this memory each rebuild of the report would show the same notice again.
void StatusScreen::noteCardUpdateText (int position, int id, const juce::String& update)
{
    // Fills the list up to the position. As positions start at 1, index 0 remains an empty filler.
    while (cardUpdateTexts.size() < position)
        cardUpdateTexts.add ({});

    // A position not stored yet counts as empty, so a card that starts with no update text returns
    // below without an entry.
    const auto previous = cardUpdateTexts.size() > position ? cardUpdateTexts[position] : juce::String();
    if (previous == update)
        return;

    // After the filling above, a size equal to the position means this card has no slot yet, and
    // adding places the text at exactly that index.
    if (cardUpdateTexts.size() == position)
        cardUpdateTexts.add (update);
    else
        cardUpdateTexts.set (position, update);

    auto* connection = sender.get();
    // The text is already stored at this point, so a notice held back by a low user mode or a
    // missing connection is not made up for later; it takes a new text. A new progress percentage
    // is such a change. The length test keeps an update text that was cleared from raising an
    // empty notice.
    if (update.length() >= 3 && connection != nullptr && connection->getTechnicianMode() >= noticeUserMode)
        if (auto* main = getMainComponent())
            main->showConfirmation ("XJQ" + juce::String (id) + ": " + update + ".\n", true, true);
}

//==============================================================================
void StatusScreen::appendClosingSections (juce::String& report, const juce::XmlElement& treeRef, bool nested)
{
    const auto* tree = &treeRef;
    const int type = getConnectedDeviceType();
    const int logLevel = getUnitLogLevel();
    const bool detailed = isDetailedInfoMode();
    const int version = getUnitVersionNumber();

    // Engine B of the large model.
    if (type == 3000 && ! nested)
    {
        auto* engineB = entry (tree, "EngineB");
        if (engineB == nullptr)
        {
            report << "\nENGINE B:\n" << indent << "ERROR <ERROR>\n";
        }
        else
        {
            // Held in 64 bits so that the difference of two int-sized values cannot overflow
            // before abs is taken.
            const juce::int64 request = integer (engineB, "LastRequest"), reply = integer (engineB, "LastReply");
            if (std::abs (request - reply) <= engineBTimeoutMs)
            {
                // Reached only inside the time limit: a reply of 0 with a request at 100000 counts
                // as "not sent yet", while the same reply with a request at 300000 ends in the
                // timeout error below.
                if (reply == 0)
                    report << "\nENGINE B:\n" << indent << "Engine B did not send over any hardware info yet. <INFO>\n";
                else if (logLevel > 3)
                    report << "\nENGINE B:\n" << indent << "OK\n";
            }
            else
            {
                report << "\nENGINE B:\n" << indent
                       << "ERROR: Engine B did not send over any hardware info in 120 seconds. <ERROR>\n";
            }

            // Independent of the result above: in maintenance mode the full report of engine B
            // follows an error or OK line under a heading of its own.
            if (isMaintenanceMode())
                report << "\nENGINE B:\n" << buildStatusReport (engineB, true);
        }
    }

    // Headphone output.
    if (auto* poti = entry (tree, "MasterPoti"))
    {
        report << "\n\nHEADPHONE OUTPUT: \n";
        auto analogGain = getHeadphoneGain() + "dB";
        // A gain without a sign is shown as positive, so "6dB" becomes "+6dB" and reads clearly
        // next to the digital gain.
        if (! analogGain.containsChar ('+') && ! analogGain.containsChar ('-'))
            analogGain = "+" + analogGain;

        // The tags of the triggered thresholds, collected by unit: dBV goes to the voltage line
        // and dB to the sensitivity line. Several triggered thresholds of one unit are strung
        // together.
        juce::String dbTag, dbvTag;
        for (auto* threshold : poti->getChildIterator())
        {
            if (! threshold->getTagName().equalsIgnoreCase ("Threshold") || integer (threshold, "IsTriggered") <= 0)
                continue;
            if (text (threshold, "Unit").equalsIgnoreCase ("dB"))
                dbTag << text (threshold, "Seriousness");
            else if (text (threshold, "Unit").equalsIgnoreCase ("dBV"))
                dbvTag << text (threshold, "Seriousness");
        }

        const auto level = [poti] (const char* attribute, const char* unit)
        {
            // The -100 asks formatLevelWithFloor for the unit's own floor, so voltage levels
            // bottom out at -60 and sound pressure levels at 60.
            return formatLevelWithFloor ((float) decimal (poti, attribute), unit, -100.0f);
        };

        report << indent << "Volume Knob: " << fixed (getMasterPotiVolumeDb(), 1) << "dB ("
               << plain (decimal (poti, "Volume") * 100.0) << "%)" << separator << "Gain Settings: " << getDigitalBoostText()
               << " (digital)" << separator << analogGain << " (analog)\n";

        if (version > 50399)
        {
            report << indent << amplifierVoltageCaption << ": Theoretical Max: " << level ("possiblePeakdBV", "dBV")
                   << separator << "Predicted: " << level ("currentdBV", "dBV") << separator
                   << "Predicted (Peak Hold): " << level ("peakHolddBV", "dBV") << " " << dbvTag << "\n";

            const auto stored = getHeadphoneSensitivity();
            HeadphoneSensitivity sensitivity;
            sensitivity.sensitivity = stored.first;
            sensitivity.impedance = stored.second;
            // Used only to decide whether a sensitivity is set. With an impedance the converted
            // value per volt counts, without one the stored number itself, which avoids converting
            // with an impedance of 0.
            const float figure = sensitivity.impedance > 0.0f ? sensitivity.getDbPerVolt() : sensitivity.sensitivity;
            // Without a positive figure there is no basis for a sound pressure estimate, so both
            // lines, and the dB tags with them, are left out.
            if (figure > 0.0f)
            {
                report << indent << "Estimated Headphone Volume (SPL): Theoretical Max: " << level ("possiblePeakdB", "dB")
                       << separator << "Predicted: " << level ("currentdB", "dB") << separator
                       << "Predicted (Peak Hold): " << level ("peakHolddB", "dB") << "\n";
                report << indent << "Headphone Sensitivity: "
                       << sensitivity.toString().replace ("+ impedance and", "@") << dbTag << "\n";
            }
        }
    }

    // Connected devices.
    auto* binMon = entry (tree, "BinMon");
    // A negative log level hides the device list, and type 6000 shows it in detailed mode only.
    if (logLevel >= 0 && (type != 6000 || detailed) && binMon != nullptr && version > 50399)
    {
        report << "\nCONNECTED DEVICES: \n";
        if (auto* devices = child (binMon, "Devices"))
        {
            report << indent << "Devices per User Mode:" << " Musician: " << text (devices, "Musician") << separator
                   << "Personal: " << text (devices, "PMM") << separator << ":lostrepane: " << text (devices, "Lostrepane")
                   << separator << "Show: " << text (devices, "Show") << separator << "Admin: " << text (devices, "Admin");

            const int remote = integer (devices, "Remote");
            if (remote != 0)
            {
                report << separator << "Remote: " << remote;
                if (remote > 1)
                    report << "<ERROR> Please only use only one VORNA:app with Ext CRTL";
            }
            if (const int qc = integer (devices, "QC"); qc != 0)
                report << separator << "Maintenance: " << qc;
            if (const int other = integer (devices, "Undefined"); other != 0)
                report << separator << "Other: " << other;
            report << "\n";

            auto* connection = sender.get();
            juce::StringArray lines;
            for (auto* device : devices->getChildIterator())
            {
                // Devices that timed out stay out of the list; the totals above are taken from the
                // Devices element's attributes and not from this loop.
                if (! device->getTagName().equalsIgnoreCase ("Device") || integer (device, "TimedOut") != 0)
                    continue;

                const auto user = text (device, "User");
                const auto ip = text (device, "IP");
                // Entries without a user and those on the loopback address are skipped as well.
                if (user.isEmpty() || user.equalsIgnoreCase ("*NO USER*") || ip == "127.0.0.1")
                    continue;

                const bool linux = text (device, "OS").equalsIgnoreCase ("linux");
                auto deviceType = text (device, "Type").replace ("vorna", "VORNA");
                // The spelling is changed first, but the comparison ignores letter case and so
                // works for either form. Only the app on Linux is renamed.
                if (deviceType.equalsIgnoreCase ("vorna:app") && linux)
                    deviceType = "VORNA:lostrepane";

                juce::String unitName, serial;
                // The unit name and serial come from the known users, searched by address. Without
                // a connection or a match both stay empty and the line is still printed.
                if (connection != nullptr)
                    if (auto known = connection->getKnownUser (0, "*" + ip + "*", 40))
                    {
                        unitName = known->getValue ("GorvelName");
                        serial = known->getValue ("Serial");
                    }

                juce::String line = indent + "Mix:" + juce::String (integer (device, "Output")) + separator + user + " @ "
                                    + deviceType + " " + formatVersionNumber (text (device, "V"));
                // Linux devices show their serial, the others their user mode and operating
                // system.
                if (linux)
                    line << separator << unitName << " " << serial;
                else
                    line << " (" << technicianModeToString (integer (device, "Mode"), false) << ")" << " on "
                         << text (device, "OS") << " " << unitName;
                line << separator << "IP: " << ip;
                if (detailed)
                    line << separator << "UID: " << text (device, "UID");
                lines.add (line);
            }

            // A case-sensitive text sort, which groups lines by the leading mix number as text:
            // "Mix:10" comes before "Mix:2".
            lines.sort (false);
            report << lines.joinIntoString ("\n");
        }
    }
}
