// The "ChannelSettings" element of one channel: written in place at a detail level, read
// with a list of exclusions that leave parts of the channel unchanged.

#include "RscUsersChannelSettings.h"

#include "RscUser.h"
#include "RscUserList.h"
#include "RscUsersChannelSettingsList.h"
#include "ValueTexts.h"
#include "XmlAttributeSinks.h"
#include "messaging/ControlMessages.h"
#include "messaging/VornaLog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace
{
    namespace ChannelAttr
    {
        // ChannelGain and the three Location names are read but not written with a value, and
        // StereoChannel is listed so that reading it passes without a log entry.
        const juce::Identifier InputChannel ("InputChannel"), Index ("Index"), Name ("Name"), Icon ("Icon"),
            Color ("Color"), Visible ("Visible"), LinkedStereoChannel ("LinkedStereoChannel"), Hide ("Hide"),
            SPan ("SPan"), PhaseInvert ("PhaseInvert"), Tone ("Tone"), chHRTFMix ("chHRTFMix"), R ("R"),
            Theta ("Theta"), Phi ("Phi"), AZI ("AZI"), ELE ("ELE"), WidthOffset ("WidthOffset"),
            ChannelMode ("ChannelMode"), ChannelGaindB ("ChannelGaindB"), Solo ("Solo"), Mute ("Mute"),
            GroupID ("GroupID"), LocationX ("LocationX"), LocationY ("LocationY"), LocationZ ("LocationZ"),
            ChannelGain ("ChannelGain"), StereoChannel ("StereoChannel");
    }

    const juce::Identifier channelSettingsTag ("ChannelSettings");
    // Taken off when writing and put in front again when reading, so the element holds the bare
    // icon name.
    const juce::String iconPrefix ("inst_");

    // At exactly this level writeXmlAttributes() leaves existing Location attributes in the
    // element.
    constexpr int cartesianKeptLevel = 200;
    // From this level on, AZI and ELE in whole degrees take the place of Theta and Phi.
    constexpr int directionLevel = 1000;

    // The exclusion words and the attributes each of them stands for.
    const juce::StringArray snapshotRecallWords { "Hide", "SPan", "PhaseInvert", "Tone", "chHRTFMix" };
    // Added as a group for the word "Location" or "LocationX"; "LocationY" or "LocationZ" alone
    // excludes just that one attribute.
    const juce::StringArray locationWords { "R", "Theta", "Phi", "WidthOffset", "LocationX", "LocationY", "LocationZ",
                                            "ChannelMode", "SPan" };
    const juce::StringArray gainWords { "ChannelGain", "ChannelGaindB" };
    // Contains collective words such as "Location" and "ChannelName", so it has to be added before
    // expandExclusions() runs.
    const juce::StringArray remoteDataWords { "ChannelName", "Location", "ChannelGaindB", "ChannelMode", "Visible",
                                              "LinkedStereoChannel", "Mute", "Solo" };

    // The recall-safe values that a paste of mix settings never takes over, and the layout
    // values it also leaves alone when asked.
    const juce::StringArray pasteExcludedWords { "LocationX", "LocationY", "LocationZ", "ChannelMode", "ChannelGain",
                                                 "ChannelGaindB", "Solo", "Mute", "R", "Theta", "Phi", "WidthOffset",
                                                 "PhaseInvert" };
    const juce::StringArray pasteLayoutWords { "Index", "ChannelIcon", "Color", "Hide" };

    juce::String fixed (double value, int decimals) { return formatNumber (value, decimals); }

    // The text after the last "inst_" (any letter case), or the whole text without one.
    juce::String iconNameWithoutPrefix (const juce::String& icon)
    {
        // Cutting after the last occurrence also cleans up a doubled prefix: "inst_inst_piano"
        // gives "piano".
        const auto at = icon.lastIndexOfIgnoreCase (iconPrefix);
        return at < 0 ? icon : icon.substring (at + iconPrefix.length());
    }

    // A number of an attribute; false for a value that is not a finite number in float range,
    // which then leaves the channel's value as it is. Text that is not a number reads as 0.
    bool readNumber (const juce::String& text, float& result)
    {
        // The range is checked on the double, before the conversion, so that a value too large for
        // a float is refused rather than stored as infinity.
        const auto value = text.getDoubleValue();

        if (! std::isfinite (value) || std::abs (value) > (double) std::numeric_limits<float>::max())
            return false;

        result = (float) value;
        return true;
    }

    bool readTruncatedInt (const juce::String& text, int& result)
    {
        const auto value = text.getDoubleValue();

        if (! std::isfinite (value))
            return false;

        // Rounds towards zero, 2.9 to 2 and -1.5 to -1. Limiting to the int range first matters
        // because converting a larger double to int is undefined.
        result = (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(),
                                     std::trunc (value));
        return true;
    }

    // True when the first non-blank character is 1, t, T, y or Y.
    bool readFlag (const juce::String& text)
    {
        // Empty text yields a null character here and so counts as false, as do "2" and "on".
        const auto first = text.trimStart()[0];
        return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
    }


    // The excluded words with the expansions of the collective words.
    juce::StringArray expandExclusions (juce::StringArray words)
    {
        // Works on its own copy of the words. The added groups are plain attribute names, which
        // loadFromXml() compares directly with the names in the element.
        if (words.contains ("SnapshotRecall"))
            words.addArray (snapshotRecallWords);

        if (words.contains ("Location") || words.contains ("LocationX"))
            words.addArray (locationWords);

        if (words.contains ("ChannelGain") || words.contains ("ChannelGaindB"))
            words.addArray (gainWords);

        // The attributes Name and Icon are excluded by "ChannelName" and "ChannelIcon";
        // the words "Name" and "Icon" themselves have no effect.
        const bool keepName = words.contains ("ChannelName");
        const bool keepIcon = words.contains ("ChannelIcon");
        // The attribute names are removed first and come back only if their collective word was
        // present, so a bare "Name" from the caller cannot block the attribute.
        words.removeString ("Name");
        words.removeString ("Icon");

        if (keepName)
            words.add ("Name");

        if (keepIcon)
            words.add ("Icon");

        return words;
    }
}

//==============================================================================
RscUsersChannelSettings::ElementIndex::ElementIndex (juce::XmlElement& p, int room)
    : parent (p)
{
    // Room for the channels still to be added, so that a pass over a whole list need not move the
    // entries while it grows.
    entries.reserve ((size_t) juce::jmax (room, parent.getNumChildElements()));

    for (auto* child : parent.getChildIterator())
        entries.push_back (read (*child));
}

RscUsersChannelSettings::ElementIndex::Entry RscUsersChannelSettings::ElementIndex::read (juce::XmlElement& child)
{
    // Missing attributes are kept apart from a stored 0: the number stays 0 for the order test,
    // but find() does not match on it.
    Entry e { &child, child.hasAttribute (ChannelAttr::Index), child.hasAttribute (ChannelAttr::InputChannel), 0, 0, false };

    if (e.hasIndex)
        e.index = child.getIntAttribute (ChannelAttr::Index);

    if (e.hasNumber)
        e.number = child.getIntAttribute (ChannelAttr::InputChannel);

    return e;
}

int RscUsersChannelSettings::ElementIndex::find (bool byIndex, int value) const noexcept
{
    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto& e = entries[i];

        // An element that was already written in this pass is skipped, so two channels with the
        // same Index or number cannot overwrite each other's element.
        if (! e.written && (byIndex ? (e.hasIndex && e.index == value) : (e.hasNumber && e.number == value)))
            return (int) i;
    }

    return -1;
}

int RscUsersChannelSettings::ElementIndex::add (juce::XmlElement& child)
{
    // The caller has to append the child to the parent as well, at the end, to keep entries and
    // children in the same order.
    entries.push_back (read (child));
    return (int) entries.size() - 1;
}

void RscUsersChannelSettings::ElementIndex::setWritten (int entry, bool hasIndex, int index, int number) noexcept
{
    // Records what the element now holds without parsing its attributes again. Below the naming
    // level the Index attribute is removed, hence the 0 that the sort also assumes for a missing
    // one.
    auto& e = entries[(size_t) entry];
    e.hasIndex = hasIndex;
    e.index = hasIndex ? index : 0;
    e.hasNumber = true;
    e.number = number;
    e.written = true;
}

void RscUsersChannelSettings::ElementIndex::remove (const juce::XmlElement* child)
{
    // Compares pointers and deletes nothing; the caller removes the element from the parent. Later
    // entries move up, so positions returned earlier by find() or add() no longer hold.
    entries.erase (std::remove_if (entries.begin(), entries.end(), [child] (const Entry& e) { return e.element == child; }),
                   entries.end());
}

bool RscUsersChannelSettings::ElementIndex::isInIndexOrder() const noexcept
{
    // The entries follow the parent's children one to one, in their order.
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i].index < entries[i - 1].index)
            return false;

    return true;
}

void RscUsersChannelSettings::ElementIndex::removeStaleCopies()
{
    // The numbers are collected in a pass of their own because an outdated copy can stand before
    // the element that was written.
    std::unordered_set<int> writtenNumbers;

    for (auto& e : entries)
        if (e.written && e.hasNumber)
            writtenNumbers.insert (e.number);

    for (auto& e : entries)
        if (! e.written && e.hasNumber && writtenNumbers.count (e.number) != 0)
        {
            // The parent deletes the child. Its entry is only marked here and erased after the
            // loop, so the loop does not run over a changing vector. Elements without an
            // InputChannel attribute stay.
            parent.removeChildElement (e.element, true);
            e.element = nullptr;
        }

    entries.erase (std::remove_if (entries.begin(), entries.end(), [] (const Entry& e) { return e.element == nullptr; }),
                   entries.end());
}

juce::XmlElement* RscUsersChannelSettings::writeToXml (juce::XmlElement* parent, int level, int position) const
{
    if (parent == nullptr)
        return nullptr;

    // Built for this single call; a caller that writes many channels passes one shared index to
    // the other overload instead.
    ElementIndex siblings (*parent);
    return writeToXml (siblings, level, position);
}

juce::XmlElement* RscUsersChannelSettings::writeToXml (ElementIndex& siblings, int level, int position) const
{
    // An element whose Index equals the position is reused first, then one with the channel's
    // number. After a reordering the first may have belonged to another channel; its attributes
    // are overwritten, and the list's pass drops outdated copies through removeStaleCopies().
    auto entry = position >= 0 ? siblings.find (true, position) : -1;

    if (entry < 0)
        entry = siblings.find (false, InputChannel);

    const bool created = entry < 0;

    if (created)
    {
        // The tag as an identifier: no look-up in the framework's string pool per element.
        auto* child = new juce::XmlElement (channelSettingsTag);
        // The parent owns the new child from here on.
        siblings.getParent().addChildElement (child);
        entry = siblings.add (*child);
    }

    auto* e = siblings.getElement (entry);
    writeXmlAttributes (TreeAttributes { *e, created }, level);

    // Marks the element as taken, so that the next channel of the same pass does not pick it.
    siblings.setWritten (entry, level >= namingLevel, Index, InputChannel);
    return e;
}

void RscUsersChannelSettings::writeXmlText (XmlTextWriter& writer, int level) const
{
    writer.startElement (channelSettingsTag);
    // The same template fills the tree and the text form, so the choice of attributes and their
    // formatting stay the same in both.
    writeXmlAttributes (TextAttributes { writer }, level);
    writer.endElement();
}

template <typename Attributes>
void RscUsersChannelSettings::writeXmlAttributes (const Attributes& w, int level) const
{
    // setOrRemove() takes the condition and the value together. Its arguments are evaluated even
    // when the condition is false, which is why costlier values are guarded by a second test of
    // the same flag.
    const bool naming = level >= namingLevel;
    const bool direction = level >= directionLevel;

    w.set (ChannelAttr::InputChannel, InputChannel);
    w.setOrRemove (ChannelAttr::Index, naming, Index);
    w.setOrRemove (ChannelAttr::Name, naming, ChannelName);
    w.setOrRemove (ChannelAttr::Icon, naming, naming ? iconNameWithoutPrefix (icon) : juce::String());
    w.setOrRemove (ChannelAttr::Color, naming, colour);
    w.setOrRemove (ChannelAttr::Visible, naming, isVisible() ? 1 : 0);
    w.setOrRemove (ChannelAttr::LinkedStereoChannel, naming, naming ? getLinkedStereoChannel() : 0);
    // This and the next four attributes are left out when they hold their default, which
    // loadFromXml() restores when it finds them missing. A new default has to be changed in both
    // places.
    w.setOrRemove (ChannelAttr::Hide, Hide >= hiddenLevel, Hide);
    w.setOrRemove (ChannelAttr::SPan, SPan, 1);
    w.setOrRemove (ChannelAttr::PhaseInvert, PhaseInvert, 1);
    w.setOrRemove (ChannelAttr::Tone, std::abs (Tone) > 1e-9f, formatNumber ((double) Tone, 0));
    w.setOrRemove (ChannelAttr::chHRTFMix, std::abs (chHRTFMix) < 0.999999999, formatNumber ((double) chHRTFMix, 0));
    w.set (ChannelAttr::R, fixed (R, 5));
    // loadFromXml() has no case for AZI and ELE, so the precise angles can be read back only from
    // elements written below the direction level.
    w.setOrRemove (ChannelAttr::Theta, ! direction, direction ? juce::String() : fixed (Theta, 5));
    w.setOrRemove (ChannelAttr::Phi, ! direction, direction ? juce::String() : fixed (Phi, 5));
    w.setOrRemove (ChannelAttr::AZI, direction, direction ? juce::roundToInt (getAzimuth()) : 0);
    // ELE carries no sign: elevations of -30 and 30 are both written as 30.
    w.setOrRemove (ChannelAttr::ELE, direction, direction ? juce::roundToInt (std::abs (getElevation())) : 0);
    w.set (ChannelAttr::WidthOffset, fixed (WidthOffset, 2));
    w.set (ChannelAttr::ChannelMode, ChannelMode);
    // The gain is written in decibels only; the linear ChannelGain is still accepted when reading.
    w.set (ChannelAttr::ChannelGaindB, fixed (getChannelGainDb(), 2));
    w.set (ChannelAttr::Solo, isSolo() ? 1 : 0);
    w.set (ChannelAttr::Mute, mute ? 1 : 0);
    w.setOrRemove (ChannelAttr::GroupID, naming, group);

    // The older Cartesian form is never written; the clients' level keeps what is there.
    if (level != cartesianKeptLevel)
        for (auto* name : { &ChannelAttr::LocationX, &ChannelAttr::LocationY, &ChannelAttr::LocationZ })
            w.remove (*name);
}

//==============================================================================
void RscUsersChannelSettings::loadFromXml (const juce::XmlElement* element, const LockedStringArray& excluded,
                                           RscUserList* userList)
{
    if (element == nullptr)
        return;

    // A local copy, because words are added below that must not reach the caller's list.
    auto words = copyLockedStringArray (excluded);

    // A channel that a remote console controls keeps what the console sets; the second
    // channel of such a pair simply mirrors its partner.
    if (userList != nullptr && owner != nullptr && words.contains ("ExcludeRemoteData"))
    {
        const auto out = userList->getOutputMapEntry (getOwnerMixNumber());
        const auto in = userList->getInputMapEntry (InputChannel);
        // The partner's entry counts as well, so that a pair is treated as remote when only one of
        // its two inputs is mapped.
        const auto partnerIn = userList->getInputMapEntry (getLinkedStereoChannel());

        if (out != RscUserList::noRemoteLink && (in != RscUserList::noRemoteLink || partnerIn != RscUserList::noRemoteLink))
        {
            words.addArray (remoteDataWords);

            // A link to a lower number marks the second channel of a pair. It takes its values
            // from the partner and ignores the element altogether; if the partner is not in the
            // list, the element is read with the added exclusions.
            if (LinkedStereoChannel > 0 && LinkedStereoChannel < InputChannel)
            {
                if (auto* partner = getOwnerList()->getChannelByNumber (LinkedStereoChannel))
                {
                    partner->copyStereoPartnerSettings (this);
                    return;
                }
            }
        }
    }

    // Comes after the remote words were added, since several of them need expanding.
    words = expandExclusions (words);
    const auto isRead = [&words] (const juce::Identifier& name) { return ! words.contains (name.toString()); };

    // Absent flags and values mean their defaults.
    if (isRead (ChannelAttr::Hide) && ! element->hasAttribute (ChannelAttr::Hide))
        Hide = 0;

    // The writer omits SPan when it is off, so a missing attribute must clear it. An exclusion of
    // the location covers SPan too and leaves it as it is.
    if (isRead (ChannelAttr::SPan) && ! element->hasAttribute (ChannelAttr::SPan))
        SPan = false;

    if (isRead (ChannelAttr::PhaseInvert) && ! element->hasAttribute (ChannelAttr::PhaseInvert))
        setPhaseInvert (false);

    if (isRead (ChannelAttr::Tone) && ! element->hasAttribute (ChannelAttr::Tone))
        setTone (0.0f);

    // Full mix is the value that the writer leaves out, so missing means 1 rather than 0.
    if (isRead (ChannelAttr::chHRTFMix) && ! element->hasAttribute (ChannelAttr::chHRTFMix))
        setHrtfStereoMix (1.0f);

    // Set only when a number was accepted, so an attribute with an unusable value does not decide
    // which form is used.
    bool polar = false, cartesian = false;

    // Attributes are applied in the order of the element: if both ChannelGain and ChannelGaindB
    // are present, the later one wins.
    for (int i = 0; i < element->getNumAttributes(); ++i)
    {
        const juce::Identifier name (element->getAttributeName (i));
        const auto& value = element->getAttributeValue (i);

        if (! isRead (name))
            continue;

        // Mode, link, SPan and the position values go straight into the fields. The position
        // setters convert through the current mode and width, so with them the result would depend
        // on the order of the attributes.
        float number = 0.0f;
        int integer = 0;

        if (name == ChannelAttr::Name)
            ChannelName = value;
        else if (name == ChannelAttr::Icon)
            icon = iconPrefix + value;
        else if (name == ChannelAttr::Color)
            colour = value;
        else if (name == ChannelAttr::InputChannel)
            { if (readTruncatedInt (value, integer)) InputChannel = integer; }
        else if (name == ChannelAttr::ChannelMode)
            { if (readTruncatedInt (value, integer)) ChannelMode = juce::jlimit (1, 4, integer); }
        else if (name == ChannelAttr::LocationX)
            { if (readNumber (value, number)) { LocationX = number; cartesian = true; } }
        else if (name == ChannelAttr::LocationY)
            { if (readNumber (value, number)) { LocationY = number; cartesian = true; } }
        else if (name == ChannelAttr::LocationZ)
            { if (readNumber (value, number)) { LocationZ = number; cartesian = true; } }
        else if (name == ChannelAttr::WidthOffset)
            { if (readNumber (value, number)) WidthOffset = number; }
        else if (name == ChannelAttr::R)
            { if (readNumber (value, number)) { R = number; polar = true; } }
        else if (name == ChannelAttr::Theta)
            { if (readNumber (value, number)) { Theta = number; polar = true; } }
        else if (name == ChannelAttr::Phi)
            { if (readNumber (value, number)) { Phi = number; polar = true; } }
        else if (name == ChannelAttr::ChannelGain)
            { if (readNumber (value, number)) setChannelGain (number); }
        else if (name == ChannelAttr::ChannelGaindB)
            { if (readNumber (value, number)) setChannelGainDb (number); }
        else if (name == ChannelAttr::Visible)
            visible = readFlag (value);
        else if (name == ChannelAttr::Hide)
            { if (readTruncatedInt (value, integer)) setHide (integer); }
        else if (name == ChannelAttr::PhaseInvert)
            setPhaseInvert (readFlag (value));
        else if (name == ChannelAttr::Mute)
            setMuteFlag (readFlag (value));
        else if (name == ChannelAttr::Solo)
            setSoloFlag (readFlag (value));
        else if (name == ChannelAttr::SPan)
            { if (readTruncatedInt (value, integer)) SPan = integer != 0; }
        else if (name == ChannelAttr::Tone)
            { if (readNumber (value, number)) setTone (number); }
        else if (name == ChannelAttr::chHRTFMix)
            { if (readNumber (value, number)) setHrtfStereoMix (number); }
        else if (name == ChannelAttr::LinkedStereoChannel)
            { if (readTruncatedInt (value, integer)) LinkedStereoChannel = integer; }
        else if (name == ChannelAttr::GroupID)
            { if (readTruncatedInt (value, integer) && integer >= 0) setGroup (integer); }
        else if (name == ChannelAttr::Index)
            { if (readTruncatedInt (value, integer)) setIndex (integer); }
        else if (name != ChannelAttr::StereoChannel)
            VornaLog::write ("DEBUG: Unknown Attribute: " + name.toString());
    }

    // Limits the coordinates before the Cartesian branch derives angles from them; the polar
    // branch replaces them anyway.
    sanitiseLocation();

    // The polar attributes decide; without them the older Cartesian form does. An element
    // that carries neither (or whose position is excluded) leaves the position as it is.
    if (polar)
    {
        // One accepted value of R, Theta or Phi is enough. The others keep what the channel had,
        // and any Location values from the same element are overwritten.
        updateLocationFromPolar();
    }
    else if (cartesian)
    {
        // updatePolarFromLocation() keeps old values where no direction can be derived, so known
        // ones are set first. The origin then gives R = 1, Theta = 0 and Phi = 0 whatever the
        // channel held before, and (1, 0, 0) gives Theta = pi/2. A WidthOffset from the element is
        // dropped here too.
        R = 1.0f;
        Theta = 0.0f;
        Phi = 0.0f;
        WidthOffset = 0.0f;
        updatePolarFromLocation();
    }

    recordChange();
}

//==============================================================================
oscpkt::Message makeMixSettingsPasteMessages (const juce::String& settingsXml, LockedStringArray& excluded, bool alsoLayout)
{
    // The words are added to the caller's own list and stay there after the call. "LocationX" also
    // stands for SPan once expandExclusions() sees it.
    for (const auto& word : pasteExcludedWords)
        excluded.addIfNotAlreadyThere (word);

    // Without this flag the pasted settings may also change order, icon, colour and the Hide
    // level.
    if (alsoLayout)
        for (const auto& word : pasteLayoutWords)
            excluded.addIfNotAlreadyThere (word);

    // The copy is taken after both groups were added, so the message carries them together with
    // whatever the caller had excluded before.
    return makeApplyUserSettingsMessage (settingsXml, copyLockedStringArray (excluded), false);
}
