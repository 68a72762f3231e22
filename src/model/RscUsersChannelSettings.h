#pragma once

#include "ChannelGeometry.h"
#include "LockedStringArray.h"
#include "MonitorForChangesSpecificForUID.h"
#include "messaging/OscPacket.h"

#include <juce_core/juce_core.h>

#include <vector>

class RscUser;
class RscUserList;
class RscUsersChannelSettingsList;
class XmlTextWriter;

// What one personal mix does with one input channel of the processor: name, icon and
// colour, gain, mute and solo, group, display order, visibility, tone, phase, a stereo
// partner and the channel's place on the virtual stage.
//
// Angles at the interface are degrees, stored angles radians. The listener sits at the
// origin; azimuth 0 lies on +X and positive azimuths turn towards -Y. Channel modes:
// 1 without direction and width, 2 the stereo plane, 3 three-dimensional, 4 three-
// dimensional relative to the listener's head orientation.
//
// Values are plain fields written by the thread that handles a change and read by others;
// the list that owns the channel guards its lifetime, not its values. Every setter that
// alters a stored value records a change (setChanged (true)).
class RscUsersChannelSettings : public MonitorForChangesSpecificForUID
{
public:
    using MessageList = std::vector<oscpkt::Message>;

    // The dB of silence: a gain of 0 or less, and the floor of every gain and level in dB.
    static constexpr float silenceDb = -200.0f;

    RscUsersChannelSettings();
    ~RscUsersChannelSettings() override;

    // options: only "defaultOFF" is looked at (the channel then starts hidden, in group 0).
    virtual void resetToDefaults (const juce::StringArray& options);

    // This channel's own hasChangedForUID.
    virtual bool hasAnyChangeForUID (const juce::String& uid);

    //==============================================================================
    void setOwner (RscUser* newOwner) noexcept { owner = newOwner; }
    RscUser* getOwner() const noexcept { return owner; }

    int getInputChannel() const noexcept { return InputChannel; }
    void setInputChannel (int number);

    int getIndex() const noexcept { return Index; }
    void setIndex (int index);

    //==============================================================================
    // Names: at most 18 characters; a linked channel drops a final " L" or " R".
    juce::String getDefaultChannelName() const;
    void setChannelName (const juce::String& text);
    juce::String getChannelName (bool stripSuffix = false) const;
    void resetDefaultName();

    //==============================================================================
    // Gain: linear inside, dB at the edges (-200 dB for a gain of 0 or less).
    float getChannelGain() const noexcept { return gain; }
    float getChannelGainDb() const;
    void setChannelGainDb (float dB);
    void setChannelGain (float linear);
    void adjustChannelGainDb (float step);
    void reduceChannelGainDb (float step);
    juce::String getChannelGainText (bool withUnit) const;
    void setFaderPosition (float position);
    float getFaderPosition() const;

    // The gain as the engine applies it: negated with phase inversion, and 3 dB lower for
    // a linked channel of a mix whose stereo type is not "STEREO".
    float getSignedGain() const;
    bool usesStereoPad() const;

    //==============================================================================
    // Solo and mute: each returns the messages that the change produces for the user
    // number given. Muting clears solo; soloing clears mute; "ExclusiveSolo" 1 makes a
    // solo clear the others, 2 also keeps a soloed channel soloed.
    MessageList setSolo (bool on, int user);
    MessageList toggleSolo (int user);
    MessageList setMute (bool on, int user);
    MessageList toggleMute (int user);
    oscpkt::Message clearSolo (int user);
    oscpkt::Message clearMute (int user);
    void setSoloFlag (bool on);
    void setMuteFlag (bool on);
    bool isMuted() const noexcept { return mute; }

    //==============================================================================
    // Visibility: shown needs the visible flag and a name; Hide of 20 and above hides.
    bool isVisible() const noexcept { return visible && ChannelName.isNotEmpty(); }
    bool isSolo() const noexcept { return solo && isVisible(); }
    int getEffectiveChannelMode() const noexcept { return isVisible() ? ChannelMode : 0; }
    bool isPrimaryOfPair() const noexcept { return LinkedStereoChannel <= 0 || LinkedStereoChannel >= InputChannel; }
    bool isLinked() const noexcept { return LinkedStereoChannel > 0; }
    bool isHidden() const noexcept { return Hide >= hiddenLevel; }
    bool isHideAtLeast (int limit) const noexcept { return Hide >= limit; }
    bool isShownForHideLimit (int limit) const noexcept { return Hide < limit && isVisible(); }
    bool isListedFor (int hideLimit, int groupNumber) const noexcept;
    juce::String getIconOrHidden() const;
    int getLinkedStereoChannel() const noexcept { return LinkedStereoChannel < 0 ? -1 : LinkedStereoChannel; }

    void setVisible (bool on);
    void setHide (int level);
    void setHidden (bool on);
    int getHide() const noexcept { return Hide; }

    //==============================================================================
    void setIcon (const juce::String& text);
    juce::String getIcon() const { return icon; }
    void setColour (const juce::String& text);
    juce::String getColour() const { return colour; }
    void setGroup (int number);
    int getGroup() const noexcept { return group; }
    void setPhaseInvert (bool on);
    bool getPhaseInvert() const noexcept { return PhaseInvert; }
    void setTone (float t);
    float getTone() const noexcept { return Tone; }
    void setHrtfStereoMix (float x);
    float getHrtfStereoMix() const noexcept { return chHRTFMix; }
    int getChannelMode() const noexcept { return ChannelMode; }
    bool getStereoPanMode() const noexcept { return SPan; }
    void setFilterApplied (bool flag) noexcept { filterApplied = flag; }
    bool isFilterApplied() const noexcept { return filterApplied; }

    //==============================================================================
    // Resets: resetToDefault names, hides and announces the channel to every user.
    MessageList resetToDefault();

    //==============================================================================
    // Messages for a user number, addressed to this channel.
    oscpkt::Message makeGainMessage (int user) const;
    oscpkt::Message makeSoloMessage (int user) const;
    oscpkt::Message makeMuteMessage (int user) const;
    oscpkt::Message makeModeMessage (int user) const;
    oscpkt::Message makeWidthMessage (int user) const;
    oscpkt::Message makeAzimuthMessage (int user) const;
    oscpkt::Message makeElevationMessage (int user) const;
    oscpkt::Message makeColourMessage (int user) const;
    oscpkt::Message makeVisibilityMessage (int user) const;
    oscpkt::Message makeStereoLinkMessage (int user, bool allUsers) const;
    oscpkt::Message makeNameMessage (int user, bool allUsers) const;
    oscpkt::Message makeGroupMessage (int user) const;
    oscpkt::Message makeIconMessage (int user) const;
    oscpkt::Message makeIndexMessage (int user) const;
    oscpkt::Message makeRemoteInputResetMessage (int user, bool hide) const;

    // Set and make the matching message; the empty message when nothing is to be sent.
    oscpkt::Message setChannelModeAndMakeMessage (int mode, int user);
    oscpkt::Message setAzimuthAndCreateMessage (float degrees, int user, bool force);
    oscpkt::Message setWidthAndCreateMessage (float degrees, int user);
    oscpkt::Message setElevationAndMakeMessage (float degrees, int user);

    void appendAllMessages (int user, MessageList& list) const;
    void appendStateMessages (int user, MessageList& list) const;

    //==============================================================================
    // Diagnostics
    juce::String toDebugText() const;
    void logWithText (const juce::String& text) const;

    //==============================================================================
    // Position. The stored position is kept in Cartesian (LocationX/Y/Z) and polar
    // (R, Theta, Phi) form; WidthOffset is half the width of a stereo pair in degrees.
    static constexpr float getStereoRadius() noexcept { return 0.38f; }
    static constexpr float getMode3Radius() noexcept  { return 0.64f; }
    static constexpr float getMode4Radius() noexcept  { return 0.85f; }

    void sanitiseLocation();
    void updatePolarFromLocation();
    void updateLocationFromPolar();
    void setLocation (float x, float y, float z);
    ChannelVector3 getLocation();

    float getElevation() const;
    float getElevationRounded() const;
    float getAzimuthDegrees() const;
    float getWidth() const;
    float getAzimuth() const;

    void setElevation (float degrees);
    void setAzimuth (float degrees);
    void setAzimuthDirect (float degrees);
    bool setAzimuthKeepingWidth (float degrees);
    void setWidth (float degrees, bool keepEdge);
    void setWidthDirect (float degrees);
    void setStereoPanMode (bool on);
    void setChannelMode (int mode);

    // Placement from a point of the stage view: inside 0.51 the stereo plane, up to 0.745
    // the three-dimensional ring, beyond it the head-tracked ring turned by the listener.
    void setPositionFromXY (float x, float y, float z);
    void setPositionFromXYKeepingHeight (float x, float y);

    void setListenerOrientation (const Quaternion& q);
    Quaternion getListenerOrientation() const noexcept { return listenerOrientation; }
    Quaternion getLastOrientation() const noexcept { return lastOrientation; }

    struct Direction
    {
        float azimuth = 0.0f, elevation = 0.0f; // degrees; azimuth from +X towards +Y
    };

    struct StagePoint
    {
        float x = 0.0f, y = 0.0f;
    };

    Direction computeRelativeDirection (const Quaternion& q, bool useOrientation, int modeLimit);
    StagePoint computeStagePoint (const Quaternion& q, bool useOrientation, int modeLimit);

    //==============================================================================
    // Stereo pairs. A list may be given for the partner look-ups; without one the owner's
    // channel list is used where there is an owner.
    bool setLinkedStereoChannel (bool link, int partner, RscUsersChannelSettingsList* list);
    void copyStereoPartnerSettings (RscUsersChannelSettings* other);
    void copyFromStereoPartner (RscUsersChannelSettings* other);
    float syncStereoPairWidth (RscUsersChannelSettings* partner);

    //==============================================================================
    // XML: one "ChannelSettings" element. The writer refreshes an element of parent in
    // place at a detail level (50 and above: naming and grouping, 1000 and above: AZI
    // and ELE in place of Theta and Phi). The reader leaves out what excluded names.
    juce::XmlElement* writeToXml (juce::XmlElement* parent, int level, int position) const;
    // The text of the element writeToXml makes new, at the writer's place.
    void writeXmlText (XmlTextWriter& writer, int level) const;
    // The level from which the element carries the channel's Index, name and group.
    static constexpr int namingLevel = 50;

    // The children of a parent element with their "Index" and "InputChannel" numbers,
    // read once, so that writing a whole list finds each channel's element without
    // reading every sibling's attributes again; the writer keeps it current. A child once
    // written through it belongs to that channel: no later channel of the same pass takes
    // it over, even when its Index is the position the later one looks for.
    class ElementIndex
    {
    public:
        // room: how many children the parent may come to hold.
        ElementIndex (juce::XmlElement& parent, int room = 0);

        // The entry of the first child not yet written whose attribute (Index or
        // InputChannel) is there and reads as value; -1 when there is none.
        int find (bool byIndex, int value) const noexcept;
        juce::XmlElement* getElement (int entry) const noexcept { return entries[(size_t) entry].element; }

        // A child just added to the parent (last, as the parent adds it); answers its entry.
        int add (juce::XmlElement& child);

        // The child of the entry was written with these attributes (Index only when hasIndex).
        void setWritten (int entry, bool hasIndex, int index, int number) noexcept;
        void remove (const juce::XmlElement* child);

        // True when the children stand in the order of their Index (a missing one counts as
        // 0), so that sorting them would change nothing.
        bool isInIndexOrder() const noexcept;

        // Deletes the children not written in this pass that carry the InputChannel of one
        // that was: older copies of a channel whose values are now in its written child.
        void removeStaleCopies();

        juce::XmlElement& getParent() const noexcept { return parent; }

    private:
        struct Entry
        {
            juce::XmlElement* element;
            bool hasIndex, hasNumber;
            int index, number;
            bool written;
        };

        static Entry read (juce::XmlElement& child);

        juce::XmlElement& parent;
        std::vector<Entry> entries;
    };

    juce::XmlElement* writeToXml (ElementIndex& siblings, int level, int position) const;
    void loadFromXml (const juce::XmlElement* element, const LockedStringArray& excluded, RscUserList* userList);

    //==============================================================================
    // The stored position (stage coordinates, radians, degrees). Writing these directly
    // requires updatePolarFromLocation or updateLocationFromPolar afterwards.
    float LocationX = 1.0f, LocationY = 0.0f, LocationZ = 0.0f;
    float R = 1.0f, Theta = juce::MathConstants<float>::halfPi, Phi = 0.0f;
    float WidthOffset = 0.0f;

    static constexpr int hiddenLevel = 20;

private:
    // The attributes of the element in their order, into a tree element or the text.
    template <typename Attributes>
    void writeXmlAttributes (const Attributes& w, int level) const;

    RscUsersChannelSettingsList* getOwnerList() const;
    int getOwnerMixNumber() const;
    void recordChange() { setChanged (true); }

    template <typename Value>
    void storeIfDifferent (Value& field, const Value& value)
    {
        if (field == value)
            return;

        field = value;
        recordChange();
    }
    void placeOnStereoPlane (float lateral);
    void appendDirectionMessages (int user, MessageList& list) const;

    RscUser* owner = nullptr;
    int InputChannel = 0;
    juce::String ChannelName;
    int ChannelMode = 4;
    float gain = 1.0f;
    juce::String icon { "guitar" };
    juce::String colour { "ffffffff" };
    bool visible = true;
    int Hide = 0;
    bool mute = false;
    bool solo = false;
    bool PhaseInvert = false;
    float Tone = 0.0f;
    int group = 0;
    bool SPan = false;
    Quaternion listenerOrientation, lastOrientation;
    int LinkedStereoChannel = -1;
    int Index = -1;
    float chHRTFMix = 1.0f;
    bool filterApplied = true;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RscUsersChannelSettings)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RscUsersChannelSettings)
};

// The channel's "/icon" (one string) and "/index" (one integer) control messages.
oscpkt::Message makeChannelIconMessage (int user, int channel, const juce::String& icon);
oscpkt::Message makeChannelIndexMessage (int user, int channel, int index);

// Prepares the pasting of copied mix settings: the recall-safe values (positions, modes,
// gains, solo, mute, phase) are added to excluded, and with alsoLayout the index, icon,
// colour and hide level too; the result applies the settings to every user.
oscpkt::Message makeMixSettingsPasteMessages (const juce::String& settingsXml, LockedStringArray& excluded, bool alsoLayout);
