// The short per-user namespace "/Vg/ui/" + user [+ parameter]: address parsing, the
// user parameters and the group operations. A parameter without arguments is a query,
// answered at the same address with "/Vg/" replaced by "/Vq/".

#include "RscOSCDeviceParsing.h"

#include "messaging/VornaLog.h"
#include "model/RscUserList.h"

using namespace RscOSCDeviceParsing;

namespace
{
    const juce::String userPrefix ("/Vg/ui/");
    const juce::String currentUserWord ("crnt/");
    constexpr int hiddenByFlag = 90;

    bool startsWith (const juce::String& path, const char* prefix)
    {
        return path.startsWith (prefix);
    }

    // A hide level: true stands for 90, false for 0, an int for itself.
    int popHideLevel (Arguments& args)
    {
        // The int must be tested first, because popBool would fail on it and yield 0.
        if (args.nextIsInt())
            return args.popInt();
        return args.popBool() ? hiddenByFlag : 0;
    }
}

// Only the leading "/Vg/" changes, so "/Vg/ui/3/gain" is answered at "/Vq/ui/3/gain". A null fill
// sends the answer without arguments.
void RscOSCDevice::replyAtQueryAddress (const oscpkt::Message& message,
                                        const std::function<void (oscpkt::Message&)>& fill)
{
    oscpkt::Message answer (toQueryAddress (message.addressPattern()));
    if (fill != nullptr)
        fill (answer);
    sendMessage (answer, false, false);
}

// Splits the address into user and parameter path, finds the user and hands over to the channel,
// group or user handler. The user is a mix number or "crnt" for the user of the asking device. A
// bare user address is a question and is answered here with a bool.
bool RscOSCDevice::handleUserNamespace (ParseContext& context)
{
    const juce::String addressText (context.addressText);
    // An address without the prefix leaves this empty, which ends below as an unknown user without
    // a parameter.
    const auto rest = addressText.startsWith (userPrefix) ? addressText.substring (userPrefix.length()) : juce::String();
    const int slash = rest.indexOfChar ('/');

    RscUser* found = nullptr;
    juce::String path;
    bool fromCurrent = false;
    bool numberGiven = true;
    int number = 0;

    if (slash < 0)
    {
        number = rest.getIntValue();
        numberGiven = rest.containsOnly ("0123456789") && rest.isNotEmpty();
    }
    else
    {
        const auto head = rest.substring (0, slash);
        // The path keeps its leading slash: "3/gain" gives the head "3" and the path "/gain".
        path = rest.substring (slash);

        // Digits only, so heads such as "-1" or "3a" name no user.
        if (head.isNotEmpty() && head.containsOnly ("0123456789"))
            number = head.getIntValue();
        else if (rest.startsWith (currentUserWord))
            fromCurrent = true;
        else
            numberGiven = false;
    }

    if (fromCurrent)
    {
        found = getUserOfDevice();
        number = found != nullptr ? found->getMixNumber() : -1;
    }
    else if (numberGiven)
    {
        // Without a user list there is nothing to search by number, so the user addressed by the
        // message is taken.
        found = userList != nullptr ? userList->getUserForMix (number, false, {}) : getAddressedUser (&context.message);
    }

    if (found == nullptr)
    {
        if (path.isEmpty())
        {
            // An unknown user is answered with false only for the bare address; with a parameter
            // path there is no reply.
            replyAtQueryAddress (context.message, [] (oscpkt::Message& m) { m.pushBool (false); });
            return false;
        }

        // Channel names are the one exception: if the numbered user does not exist, they are
        // served from the user of the device itself.
        if (! oscpkt::fullPatternMatch ("/ch/*/name*", path.toStdString()))
            return false;

        found = getUserOfDevice();
        if (found == nullptr)
            return false;
    }

    if (path.isEmpty())
    {
        // Tells the client whether this is its own user. With a user list the objects are
        // compared, without one the mix numbers.
        const bool addressed = userList != nullptr ? found == getAddressedUser (&context.message)
                                                   : (getUserOfDevice() != nullptr
                                                      && getUserOfDevice()->getMixNumber() == number);
        replyAtQueryAddress (context.message, [addressed] (oscpkt::Message& m) { m.pushBool (addressed); });
        return false;
    }

    if (startsWith (path, "/ch"))
        return handleChannelParameter (context, *found, path);

    if (startsWith (path, "/grp"))
        return handleGroupOperation (context, *found, path);

    return handleUserParameter (context, *found, path);
}

// Tries the parameters one after another and returns at the first match. Queries answer and return
// false. Commands return true, or false where the value is seen to be unchanged. An unknown path
// returns false without a reply.
bool RscOSCDevice::handleUserParameter (ParseContext& context, RscUser& user, const juce::String& path)
{
    Arguments args (context.message);
    const auto& message = context.message;
    const int mix = user.getMixNumber();

    const auto answerFloat = [&] (float v) { replyAtQueryAddress (message, [v] (oscpkt::Message& m) { m.pushFloat (v); }); };
    const auto answerInt = [&] (int v) { replyAtQueryAddress (message, [v] (oscpkt::Message& m) { m.pushInt32 (v); }); };
    const auto answerBool = [&] (bool v) { replyAtQueryAddress (message, [v] (oscpkt::Message& m) { m.pushBool (v); }); };

    // The order matters: matching is by prefix, so "/gaindB" comes before "/gain".
    if (startsWith (path, "/gaindB"))
    {
        // The comma sends the answer first and then returns false, since a query changes nothing.
        if (args.isNumberQuery())
            return answerFloat (user.getOutputLevelDb()), false;

        const float before = user.getOutputLevel();
        user.setOutputLevel (dbToGain (args.popFloat()));
        // The stored level is compared, not the argument, so a value the model does not take over
        // counts as no change. An argument of -6 dB becomes a gain of about 0.501.
        return before != user.getOutputLevel();
    }

    // A relative step has no value of its own to report, so a query gets no answer.
    if (startsWith (path, "/incGaindB"))
    {
        if (args.isNumberQuery())
            return false;

        const float before = user.getOutputLevel();
        // Adding dB means multiplying the gain: +6 dB turns 0.5 into about 0.998. A level of 0
        // stays 0 whatever the step.
        user.setOutputLevel (before * dbToGain (args.popFloat()));
        return before != user.getOutputLevel();
    }

    if (startsWith (path, "/gain"))
    {
        if (args.isNumberQuery())
            return answerFloat (user.getOutputLevel()), false;

        const float before = user.getOutputLevel();
        user.setOutputLevel (args.popFloat());
        return before != user.getOutputLevel();
    }

    if (startsWith (path, "/mode"))
    {
        if (args.isNumberQuery())
            return answerInt (user.getMode()), false;

        const int before = user.getMode();
        user.setMode (args.popInt());
        return before != user.getMode();
    }

    if (startsWith (path, "/numberOfGroups"))
    {
        if (args.isNumberQuery())
            return answerInt (user.getGroupCount()), false;

        user.setNumberOfGroups (args.popInt(), true);
        return true;
    }

    if (startsWith (path, "/maxNumberOfGroups"))
    {
        if (args.isNumberQuery())
            return answerInt (user.getMaxGroups()), false;

        // Below one the model would have no valid group count to settle on; above the limit
        // that every reader of a "User" element holds to, a show saved afterwards could not
        // be loaded again.
        const int max = juce::jlimit (1, RscUser::maxGroupsLimit, args.popInt());
        const bool all = args.optionalBool (false);
        const auto apply = [max] (RscUser& u)
        {
            u.setMaxGroups (max);
            // The count follows the limit down: with 6 groups and a new limit of 4 the user ends
            // with 4. A smaller count is left alone.
            if (u.getGroupCount() > max)
                u.setNumberOfGroups (max, true);
        };

        // forEachUser returns false without a user list, and the change then falls back to the
        // addressed user.
        if (! (all && forEachUser (apply)))
            apply (user);
        return true;
    }

    if (startsWith (path, "/outputFilter"))
    {
        if (args.isNumberQuery())
            return false;

        // Each value is read in a declaration of its own because reading moves the position; as
        // arguments of one call they could be evaluated in any order.
        const int band = args.popInt();
        const auto type = args.popString();
        const float c1 = args.popFloat(), c2 = args.popFloat(), c3 = args.popFloat();
        const int templateId = args.popInt();
        const float root = args.popFloat(), intensity = args.popFloat();
        user.setUserFilterBand (band, type, c1, c2, c3, templateId, root, intensity);
        return true;
    }

    if (startsWith (path, "/hrtf") || startsWith (path, "/stereoType"))
    {
        if (args.isTextQuery (name))
            return false;

        const auto typeName = args.popString();
        // Without a flag the type goes to all users, unlike the group limit above, which then
        // changes only the addressed one.
        const bool all = args.optionalBool (true);
        const bool binaural = startsWith (path, "/hrtf");
        const auto apply = [&] (RscUser& u)
        {
            if (binaural)
                u.setBinauralType (typeName);
            else
                u.setStereoType (typeName);
        };

        if (! (all && forEachUser (apply)))
            apply (user);
        return true;
    }

    if (startsWith (path, "/remoteAux"))
    {
        if (args.isNumberQuery() || userList == nullptr)
            return false;

        const int requested = args.popInt();
        // Everything below 1 removes the link: 0 is stored as noRemoteLink, 5 as 5.
        const int channel = requested < 1 ? RscUserList::noRemoteLink : requested;
        if (userList->getOutputMapEntry (mix) == channel)
            return false;

        userList->setOutputMapEntry (mix, channel, userList->getNumMixes());
        return true;
    }

    if (startsWith (path, "/numberOfInputs"))
    {
        if (args.isNumberQuery())
            answerInt (user.getChannelSettingsList().size());
        // Read only: a number sent here is ignored.
        return false;
    }

    if (startsWith (path, "/name"))
    {
        // For a client named "Desk", the single text "Desk" asks for the name, while "Drums"
        // followed by "Desk" renames the user to "Drums".
        if (args.isTextQuery (name))
        {
            const auto current = user.getName();
            replyAtQueryAddress (message, [&current] (oscpkt::Message& m) { m.pushStr (current.toStdString()); });
            return false;
        }

        const auto newName = args.popString();
        // An identifier in this place is a text, not a bool, so the flag stays false.
        const bool flag = args.optionalBool (false);

        if (newName == user.getName())
            return false;

        // With a user list the rename goes through the list by mix number, and the list is marked
        // as changed. Without one only the user object is renamed.
        if (userList != nullptr)
        {
            userList->renameMix (mix, newName, flag);
            userList->setUserListChanged (true);
        }
        else
        {
            user.setName (newName, false, flag);
        }

        return true;
    }

    if (startsWith (path, "/hide"))
    {
        if (args.isNumberQuery() && ! args.nextIsBool())
            return answerInt (user.getMixHide()), false;

        const int level = popHideLevel (args);
        // Compared after conversion, so true and 90 are the same level, and repeating either does
        // not mark the list as changed.
        if (level == user.getMixHide())
            return false;

        user.setMixHide (level);
        if (userList != nullptr)
            userList->setUserListChanged (true);
        return true;
    }

    if (startsWith (path, "/peakChGaindB") || startsWith (path, "/peakMasterGaindB"))
    {
        const bool channelPeak = startsWith (path, "/peakChGaindB");

        if (args.isNumberQuery())
            return answerFloat (channelPeak ? user.getChannelPeakGainDb() : user.getMasterPeakGainDb()), false;

        const float dB = args.popFloat();
        // A query reads the addressed user only, but a set without a flag reaches every user.
        const bool all = args.optionalBool (true);
        const auto apply = [dB, channelPeak] (RscUser& u)
        {
            if (channelPeak)
                u.setChannelPeakGainDb (dB);
            else
                u.setMasterPeakGainDb (dB);
        };

        if (! (all && forEachUser (apply)))
            apply (user);
        return true;
    }

    if (startsWith (path, "/tempMute"))
    {
        if (args.size() == 0 || args.nextIsString())
            return answerBool (user.isTempMuted()), false;

        const bool on = args.popBoolLike();
        if (on == user.isTempMuted())
            return false;

        user.setTempMute (on);
        return true;
    }

    if (startsWith (path, "/ClearSolo"))
    {
        user.clearAllSolo();
        // Carries no arguments and merely confirms the command, which is not compared with an
        // earlier state.
        replyAtQueryAddress (message, nullptr);
        return true;
    }

    return false;
}

// Changes the order or the gain of whole groups. For "/grp/2/inc" the group text is "2" and the
// operation "inc". Nothing is answered here; a malformed group, one out of range or an unknown
// operation returns false.
bool RscOSCDevice::handleGroupOperation (ParseContext& context, RscUser& user, const juce::String& path)
{
    // "/grp/" + group (from 1) + "/" + operation
    const auto tail = path.fromFirstOccurrenceOf ("/grp/", false, false);
    const auto groupText = tail.upToFirstOccurrenceOf ("/", false, false);
    const auto operation = tail.fromFirstOccurrenceOf ("/", false, false);

    if (groupText.isEmpty() || ! groupText.containsOnly ("0123456789"))
        return false;

    const int group = groupText.getIntValue();
    // Groups count from 1 in the address but from 0 in the model, hence the group - 1 in the calls
    // below.
    if (group < 1 || group > user.getGroupCount())
        return false;

    Arguments args (context.message);
    auto& channels = user.getChannelSettingsList();

    if (operation == "swap")
    {
        const int other = args.popInt();
        // The other group counts from 0, unlike the one in the address: "/grp/1/swap" with 2
        // exchanges the first and the third group. A missing argument reads as 0, which would be a
        // valid group, so ok() has to be asked too.
        if (! args.ok() || other < 0 || other >= user.getGroupCount())
            return false;

        user.swapGroups (group - 1, other);
        return true;
    }

    if (operation == "inc" || operation == "dec" || operation == "set")
    {
        // The first number is the value and the second the ceiling, so a ceiling cannot be given
        // alone. A bool directly after the value leaves the ceiling at 1. An int there would be
        // taken as the ceiling, not as the flag.
        const float value = args.optionalFloat (getDefaultGroupStepDb());
        const float ceiling = args.optionalFloat (1.0f);
        const bool alsoOthers = args.optionalBoolLike (true);

        if (operation == "set")
            channels.setGroupGainDb (group - 1, value, ceiling, alsoOthers);
        else
            channels.adjustGroupGainDb (group - 1, operation == "inc" ? value : -value, ceiling, alsoOthers);

        return true;
    }

    return false;
}
