// Operations that screens share: edits of several channels of the bound mix, the peak
// limits, EQ summaries, console-mapping checks and thin wrappers around the connection.
// All run on the message thread.

#include "OscGUIElement.h"

#include "assets/EmbeddedAssets.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"

namespace
{
    constexpr int firstThreeDimensionalMode = 3;
    constexpr int noConsoleChannel = 999;
    constexpr int mixedTemplate = 2, noTemplate = 1;

    // The value all entries share, else the mixed value; the empty value without entries.
    template <typename Value>
    Value sharedOrMixed (const std::vector<Value>& values, Value emptyValue, Value mixedValue)
    {
        if (values.empty())
            return emptyValue;

        for (auto& v : values)
            if (v != values.front())
                return mixedValue;

        return values.front();
    }
}

// A negative group selects every channel. The group for soloed channels picks up channels with
// solo on, besides any whose own group number equals it. Without a bound mix the list is empty,
// and the pointers remain the property of the mix.
juce::Array<RscUsersChannelSettings*> OscGUIElement::getSelectedChannels (int group) const
{
    juce::Array<RscUsersChannelSettings*> selected;

    auto* mix = getUser();
    if (mix == nullptr)
        return selected;

    auto& list = mix->getChannelSettingsList();
    for (int i = 0; i < list.size(); ++i)
    {
        auto* channel = list.getChannel (i);
        if (channel == nullptr)
            continue;

        const bool chosen = group < 0 || channel->getGroup() == group
                         || (group == soloedChannelsGroup && channel->isSolo());
        if (chosen)
            selected.add (channel);
    }

    return selected;
}

// Turns the selected channels together. The excluded input and channels in a mode below 3 stay
// where they are. With send off the positions still change here, but the messages are discarded.
void OscGUIElement::rotateChannelAzimuths (float deltaDegrees, int group, int excludedInput, bool send)
{
    auto* mix = getUser();
    if (mix == nullptr)
        return;

    const int mixNumber = mix->getMixNumber();
    // A delta of 0 with send on still forces the messages, so the call can also be used to
    // transmit the current azimuths again.
    const bool force = std::abs (deltaDegrees) > 0.0f || send;
    std::vector<oscpkt::Message> messages;

    for (auto* channel : getSelectedChannels (group))
    {
        if (channel->getInputChannel() == excludedInput || channel->getChannelMode() < firstThreeDimensionalMode)
            continue;

        // The sum is handed on without wrapping: 170 plus 20 is passed as 190.
        const float turned = channel->getAzimuth() + deltaDegrees;
        auto message = channel->setAzimuthAndCreateMessage (turned, mixNumber, force);
        // An empty address pattern means that there is nothing to send for this channel.
        if (! message.addressPattern().empty())
            messages.push_back (std::move (message));

        channel->setAzimuth (turned);
    }

    if (send)
        sendMessagesToUnit (messages);
}

// Flips the sign of each azimuth, so 30 becomes -30 and a second call restores it. Unlike the
// rotation, this takes channels of any mode and always sends the collected messages.
void OscGUIElement::mirrorChannelPositions (int group)
{
    auto* mix = getUser();
    if (mix == nullptr)
        return;

    const int mixNumber = mix->getMixNumber();
    std::vector<oscpkt::Message> messages;

    for (auto* channel : getSelectedChannels (group))
    {
        auto message = channel->setAzimuthAndCreateMessage (-channel->getAzimuth(), mixNumber, false);
        if (! message.addressPattern().empty())
            messages.push_back (std::move (message));

        // For a linked channel the width changes sign as well, for example from 60 to -60. Other
        // channels keep theirs.
        if (channel->isLinked())
        {
            auto width = channel->setWidthAndCreateMessage (-channel->getWidth(), mixNumber);
            if (! width.addressPattern().empty())
                messages.push_back (std::move (width));
        }
    }

    sendMessagesToUnit (messages);
}

// Returns true only if the mix reports that its limits were applied. In that case the element is
// refreshed and the state of the whole mix is delivered, not just the channels concerned.
bool OscGUIElement::enforcePeakGainLimits()
{
    auto* mix = getUser();
    if (mix == nullptr || ! mix->applyPeakGainLimits())
        return false;

    updateElement (false);

    std::vector<oscpkt::Message> messages;
    mix->appendNameMessage (messages);
    mix->getChannelSettingsList().appendAllMessages (mix->getMixNumber(), messages);

    // The messages are delivered locally under the unit's address. Without a connection this step
    // is skipped, but the result is still true because the mix has already changed.
    if (auto* connection = sender.get())
        connection->deliverLocallyAll (getUnitIPAddress(), std::move (messages));

    return true;
}

//==============================================================================
namespace
{
    // Returns copies of the bands, so the summaries below don't depend on the list afterwards.
    // Bands that can't be fetched are left out, and inputs of 0 or below have none.
    std::vector<IIRParams> channelBands (OscMsgSenderAdvanced* connection, int input)
    {
        std::vector<IIRParams> bands;
        if (connection == nullptr || input <= 0)
            return bands;

        auto& list = connection->getUserList();
        const int count = list.getChannelFilterBandCount (input);
        for (int b = 0; b < count; ++b)
            if (auto band = list.getChannelFilterBand (input, b))
                bands.push_back (*band);

        return bands;
    }

    template <typename Value, typename Read>
    std::vector<Value> readAll (const std::vector<IIRParams>& bands, Read read)
    {
        std::vector<Value> values;
        for (auto& b : bands)
            values.push_back (read (b));
        return values;
    }
}

// Gives 1 for a channel without bands and 2 when its bands use different templates, otherwise the
// template they share.
int OscGUIElement::getChannelEqTemplate (int input)
{
    const auto bands = channelBands (sender.get(), input);
    return sharedOrMixed<int> (readAll<int> (bands, [] (const IIRParams& b) { return b.templateId; }), noTemplate,
                               mixedTemplate);
}

float OscGUIElement::getChannelEqRoot (int input)
{
    const auto bands = channelBands (sender.get(), input);
    // No bands and differing roots both give 0, so the result alone does not tell them apart.
    return sharedOrMixed<float> (readAll<float> (bands, [] (const IIRParams& b) { return b.root; }), 0.0f, 0.0f);
}

float OscGUIElement::getChannelEqIntensity (int input)
{
    if (input <= 0 || sender.get() == nullptr)
        return 0.0f;

    const auto bands = channelBands (sender.get(), input);
    // The fallback is 1 here rather than 0, for missing bands as well as for differing
    // intensities.
    return sharedOrMixed<float> (readAll<float> (bands, [] (const IIRParams& b) { return b.intensity; }), 1.0f, 1.0f);
}

int OscGUIElement::getUserEqTemplate()
{
    auto* mix = getUser();
    if (mix == nullptr)
        return noTemplate;

    std::vector<int> templates;
    const int count = mix->getUserFilterBandCount();
    for (int b = 0; b < count; ++b)
        if (auto band = mix->getUserFilterBand (b))
            templates.push_back (band->templateId);

    return sharedOrMixed<int> (templates, noTemplate, mixedTemplate);
}

//==============================================================================
bool OscGUIElement::isRemoteMapped (bool input, int number)
{
    if (getNumberOfRemoteClients() == 0 && ! isTechnicianModeRefreshed (false))
        return false;

    auto* connection = sender.get();
    if (connection == nullptr)
        return false;

    auto& list = connection->getUserList();
    const int entry = input ? list.getInputMapEntry (number) : list.getOutputMapEntry (number);
    // Entries 1 to 998 are console channels. 0 and 999 both mean that the input or output is not
    // mapped.
    return entry >= 1 && entry < noConsoleChannel;
}

bool OscGUIElement::isInputRemoteMapped (int input)   { return isRemoteMapped (true, input); }
bool OscGUIElement::isOutputRemoteMapped (int output) { return isRemoteMapped (false, output); }

//==============================================================================
int OscGUIElement::getReceivePort() const
{
    auto* connection = sender.get();
    return connection != nullptr ? connection->getReceivePort() : 0;
}

bool OscGUIElement::isOfflineEditorActive() const
{
    auto* connection = sender.get();
    return connection != nullptr && connection->isOfflineEditorStarted();
}

// Sends the messages one by one in the order of the vector. Without a connection they are dropped,
// and the caller is not told.
void OscGUIElement::sendMessagesToAddress (const std::vector<oscpkt::Message>& messages, const juce::IPAddress& address,
                                           int port)
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    for (auto& m : messages)
        connection->sendMessage (address, port, m, false, true, 0, true);
}

void OscGUIElement::wakeSendThread()
{
    if (auto* connection = sender.get())
        connection->notify();
}

// The returned icons are not kept, as the calls matter only for the loading that getSvgIcon()
// does.
void OscGUIElement::preloadIcons (const juce::String& namePrefix)
{
    for (auto& name : embeddedAssetNames())
        if (name.startsWithIgnoreCase (namePrefix))
            getSvgIcon (name, true);
}

// A bound mix is not enough: one that carries the placeholder name, in any case, counts as not
// connected.
bool OscGUIElement::isUserConnected() const
{
    auto* mix = getUser();
    return mix != nullptr && ! mix->getName().equalsIgnoreCase ("NOT CONNECTED");
}

// The search starts with the component itself and then climbs through its parents, so an element
// finds itself. Null in gives null out.
OscGUIElement* findOscGUIElementOf (juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* element = dynamic_cast<OscGUIElement*> (c))
            return element;

    return nullptr;
}
