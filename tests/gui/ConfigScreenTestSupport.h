#pragma once

// The CONFIG screen's tests: a connected recording connection with a mix, a look-and-feel
// host of the default units (base unit 80, spacing 16), and OSC arguments as text.

#include "WidgetTestSupport.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"
#include "model/RscUsersChannelSettings.h"

// The arguments of a message as text: "T" or "F" for booleans, numbers and strings as they
// are, separated by commas; the window's identifier string that the sender appends is left
// out when dropLastString is set.
inline juce::String argumentsText (const oscpkt::Message& message, bool dropLastString = false)
{
    juce::StringArray parts;
    auto reader = message.arg();
    const std::string tags = message.typeTags();
    for (char tag : tags)
    {
        if (tag == 'T' || tag == 'F')
        {
            bool b = false;
            reader.popBool (b);
            parts.add (b ? "T" : "F");
        }
        else if (tag == 'i')
        {
            std::int32_t i = 0;
            reader.popInt32 (i);
            parts.add (juce::String (i));
        }
        else if (tag == 's')
        {
            std::string s;
            reader.popStr (s);
            parts.add (juce::String::fromUTF8 (s.c_str()));
        }
        else if (tag == 'f')
        {
            float f = 0.0f;
            reader.popFloat (f);
            parts.add (juce::String (f));
        }
        else
        {
            reader.pop();
            parts.add ("?");
        }
    }

    if (dropLastString && ! tags.empty() && tags.back() == 's')
        parts.remove (parts.size() - 1);
    return parts.joinIntoString (",");
}

// A connected window connection (mode 40, a VORNA:gorvel at 127.0.0.2:9110, receive port
// 9555) with one mix of four channels in two groups, hosted at the default layout units.
struct ConfigFixture
{
    ConfigFixture()
    {
        connection.setReceivePort (9555);
        connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);
        connection.setDeviceType (1000);
        connection.setTechnicianMode (40);
        connection.setConnectionState (true, true, {});
        user.setOutputChannels (1, 2);
        user.setNumberOfGroups (2, false);
        user.setGroupName (0, "Drums");
        user.setGroupName (1, "Vocals");
        for (int n = 1; n <= 4; ++n)
        {
            auto* c = user.addChannel ("Ch " + juce::String (n), n);
            c->setIndex (n - 1);
            c->setGroup (n <= 2 ? 0 : 1);
            c->setVisible (true);
        }
        // Adding renumbers the list: the positions are set once all are there.
        for (int n = 1; n <= 4; ++n)
            user.getChannelSettingsList().getChannelByNumber (n)->setIndex (n - 1);
        user.getChannelSettingsList().sortByIndex();
        host.setSize (1000, 1000);
    }

    ~ConfigFixture()
    {
        connection.setConnectionState (false, true, {});
        OscGUIElement::setHelpFlag (false);
    }

    // The texts of the messages sent to an address, in order (the recording connection keeps
    // them without the identifier that the sender appends).
    juce::StringArray sentArguments (const juce::String& address, bool dropLastString = false) const
    {
        juce::StringArray texts;
        for (auto& s : connection.withAddress (address))
            texts.add (argumentsText (s.message, dropLastString));
        return texts;
    }

    ScopedConnectionSettings settings;
    ScopedFrozenClock clock;
    RecordingConnection connection;
    RscUser user { "Mix 1" };
    WidgetHost host;
};
