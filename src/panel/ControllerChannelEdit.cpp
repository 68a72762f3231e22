/*
 * Edits the selected channel from its edit screen: turns and pushes change the channel or the
 * user's list in the local model, and where the mixer must follow, an OSC message goes out
 * afterwards. That order matters, because the mode and colour messages are built from the channel
 * itself and so carry the value just set. The display methods read the model again on each call
 * and blank the element when no channel is selected. The colour test stands apart: it works from
 * its own index and touches no channel.
 */
#include "ControllerChannelEdit.h"
#include "ControllerColourTest.h"

#include "VornaController.h"
#include "gui/toolkit/ChannelColours.h"
#include "gui/toolkit/DisplayHelpers.h"
#include "messaging/OscPacket.h"

namespace
{
    // The first address takes the mode as its one integer; the second takes the input channel and
    // then the group, counted from 0.
    const char* const userModeAddress = "/VORNAgorvel/user/mode";
    const char* const appendToGroupAddress = "/VORNAgorvel/user/appendChannelToGroup";

    // Reads ARGB hex digits as Colour::toString() writes them: "ffff0000" gives 0xffff0000, opaque
    // red. A text without hex digits gives 0, transparent black.
    juce::Colour colourOfText (const juce::String& text)
    {
        return juce::Colour ((juce::uint32) text.getHexValue64());
    }

    oscpkt::Message intMessage (const char* address, std::initializer_list<int> values)
    {
        oscpkt::Message m (address);
        for (auto v : values)
            m.pushInt32 (v);
        return m;
    }
}

//==============================================================================
void ControllerChannelEditName::updateDisplayText()
{
    auto* c = getChannel();
    if (c == nullptr)
    {
        switchOff();
        return;
    }

    setTitle (c->getChannelName());
    setLine2Text ("  << / >>");
    setLine3TextLeft ("<< BACK");
    showChannelColour();
}

void ControllerChannelEditName::rotate (float& delta)
{
    auto* controller = getController();
    auto* c = getChannel();
    auto* u = getUser();
    if (controller == nullptr || c == nullptr || u == nullptr)
        return;

    // Only the direction counts here, so a fast turn still moves by one channel.
    const int step = delta > 0.0f ? 1 : -1;
    const int group = controller->getSelectedGroup();
    auto& list = u->getChannelSettingsList();
    const int position = list.getVisiblePosition (c->getInputChannel(), group);
    const int count = list.countVisibleChannels (group);

    // Positions count from 1. With five channels listed, a step up from 5 gives 6 and wraps to 1,
    // and a step down from 1 gives 0 and wraps to 5.
    int next = position + step;
    if (next <= 0)
        next = count;
    if (next > count)
        next = 1;

    // The selection must change before the rebuild, which makes the screen for the selected
    // channel.
    controller->setSelectedChannel (list.getNthVisibleChannel (next, 20, group));
    controller->buildScreen (false);
}

void ControllerChannelEditName::pushDown (int&)
{
    // Needs only the controller, so the way back works even without a selected channel.
    if (auto* controller = getController())
        controller->restoreLastActiveMixBank();
}

//==============================================================================
void ControllerChannelWithMode::updateDisplayText()
{
    auto* c = getChannel();
    if (c == nullptr)
    {
        switchOff();
        return;
    }

    setTitle ("PAN");
    setLine2Text ("MODE");
    switch (c->getChannelMode())
    {
        case 1: setLine3TextRight ("MONO"); break;
        case 2: setLine3TextRight ("STEREO"); break;
        case 3: setLine3TextRight ("3D"); break;
        case 4: setLine3TextRight ("q7V"); break;
        default: break;
    }
    showChannelColour();
}

// Raises the user's mode but never lowers it: with the user at 2, a channel mode of 3 sets and
// sends 3, while a user at 3 stays there when the channel goes to 2. The user isn't tested for
// null, so callers check bothPresent() first.
void ControllerChannelWithMode::raiseUserMode (int mode)
{
    auto* u = getUser();
    if (u->getMode() < mode)
    {
        u->setMode (mode);
        sendMessage (intMessage (userModeAddress, { mode }));
    }
}

void ControllerChannelWithMode::rotate (float& delta)
{
    if (! bothPresent())
        return;

    auto* c = getChannel();
    // The clamp brings the other modes into the pair too: mono (1) turned down gives 0 and becomes
    // 2, q7V (4) turned up gives 5 and becomes 3.
    const int mode = juce::jlimit (2, 3, (int) ((float) c->getChannelMode() + delta));
    c->setChannelMode (mode);
    raiseUserMode (mode);
    sendMessage (c->makeModeMessage (getMixNumber()));
}

void ControllerChannelWithMode::pushDown (int&)
{
    if (! bothPresent())
        return;

    setDirty (true);
    auto* c = getChannel();
    c->setChannelMode (3);
    sendMessage (c->makeModeMessage (getMixNumber()));
    raiseUserMode (3);
}

//==============================================================================
int ControllerChannelWithAssign::shownGroup() const
{
    // -1 means that nothing has been chosen yet, and the channel's own group stands in. A push
    // leaves the choice in place, so the group just assigned stays on display.
    auto* c = getChannel();
    return chosenGroup >= 0 || c == nullptr ? chosenGroup : c->getGroup();
}

void ControllerChannelWithAssign::rotate (float& delta)
{
    if (! bothPresent())
        return;

    // The first turn starts from the group the channel is in.
    if (chosenGroup == -1)
        chosenGroup = getChannel()->getGroup();

    if (! isBlinking())
        startBlinking();

    chosenGroup += delta > 0.0f ? 1 : -1;
    // Stops at the ends instead of wrapping: with four groups, 3 stays 3 on a turn up. The upper
    // limit is applied last, so without groups the result is -1, the value for no choice.
    chosenGroup = juce::jmin (juce::jmax (chosenGroup, 0), getUser()->getGroupCount() - 1);
    setDirty (true);
}

void ControllerChannelWithAssign::pushDown (int&)
{
    if (! bothPresent())
        return;

    auto* c = getChannel();
    auto& list = getUser()->getChannelSettingsList();
    // Read once before the moves, so that both sides of a stereo pair go to the same group.
    const int group = shownGroup();

    list.moveChannelToGroup (c->getInputChannel(), group);
    sendMessage (intMessage (appendToGroupAddress, { c->getInputChannel(), group }));

    if (c->getLinkedStereoChannel() > 0)
    {
        // A partner that the user's list doesn't hold is skipped, and this channel moves alone.
        if (auto* partner = list.getChannelByNumber (c->getLinkedStereoChannel()))
        {
            list.moveChannelToGroup (partner->getInputChannel(), group);
            sendMessage (intMessage (appendToGroupAddress, { partner->getInputChannel(), group }));
        }
    }

    setBlinking (false);
}

void ControllerChannelWithAssign::updateDisplayText()
{
    if (getChannel() == nullptr)
    {
        switchOff();
        return;
    }

    auto* u = getUser();
    if (u == nullptr)
        return;

    setTitle ("ASSIGN");
    showChannelColour();
    const int group = shownGroup();
    setLine2Text (u->getGroupName (group));
    setLine3TextRight ("GRP " + juce::String (group + 1));
}

//==============================================================================
void ControllerChannelWithColour::updateDisplayText()
{
    auto* c = getChannel();
    if (c == nullptr)
    {
        switchOff();
        return;
    }

    setTitle ("COLOR");
    setLine3TextRight (juce::String (findIndexedChannelColour (colourOfText (c->getColour()))));
    showChannelColour();
}

void ControllerChannelWithColour::rotate (float& delta)
{
    if (! bothPresent())
        return;

    auto* c = getChannel();
    // Turns of up to 3 count as one colour, faster ones by their full amount: 2.5 steps by 1, -5
    // by -5.
    const float step = std::abs (delta) > 3.0f ? delta : (delta > 0.0f ? 1.0f : (delta < 0.0f ? -1.0f : 0.0f));
    int index = (int) ((float) findIndexedChannelColour (colourOfText (c->getColour())) + step);
    // Passing an end lands on the opposite end without carrying the rest over: 62 + 5 gives 67 and
    // becomes 0, 1 - 4 gives -3 and becomes 63.
    if (index > numTurnColours - 1)
        index = 0;
    if (index < 0)
        index = numTurnColours - 1;

    c->setColour (getIndexedChannelColour (index).toString());
    sendMessage (c->makeColourMessage (getMixNumber()));
}

void ControllerChannelWithColour::pushDown (int&)
{
    if (! bothPresent())
        return;

    auto* c = getChannel();
    c->setColour (getUser()->getGroupColour (c->getGroup()));
    sendMessage (c->makeColourMessage (getMixNumber()));
}

//==============================================================================
juce::Colour ControllerColourTest::colourFor (int number)
{
    static const juce::uint32 colours[] = { 0xffffffff, 0xffff0000, 0xff0000ff, 0xff008000 };
    // The clamp keeps the lookup inside the four entries whatever the index.
    const juce::Colour c (colours[juce::jlimit (0, 3, number)]);
    // Full brightness matters for the last entry: 0xff008000, a half-bright green, comes out as
    // 0xff00ff00.
    return c.withBrightness (1.0f);
}

void ControllerColourTest::rotate (float& delta)
{
    int number = getIndex();
    if (delta < 0.0f)
        number = number == 0 ? 3 : number - 1;
    else
        number = number == 3 ? 0 : number + 1;

    // The qualified name picks the base class's setIndex() even if an override exists.
    ControllerWithIndex::setIndex (number);
    setDirty (true);
}

void ControllerColourTest::updateDisplayText()
{
    // Flips on each call, so two updates in a row show the same colour with opposite inversion.
    setInverted (! isInverted());
    setColour (colourFor (getIndex()).getARGB(), false);
}
