#pragma once

#include "WidgetTestSupport.h"
#include "client/ClientTestSupport.h"
#include "gui/config/RoutingScreen2.h"
#include "gui/config/RoutingScreen3.h"

#include <memory>

// The addresses the routing pages send to.
namespace RoutingAddresses
{
    inline const juce::String clock ("/VORNAgorvel/Hardware/ClockSource");
    inline const juce::String batch ("/VORNAgorvel/Hardware/RouteEnableBatchMode");
    inline const juce::String connect ("/VORNAgorvel/Hardware/ConnectSinkToSource");
}

// A routing page in a window of its own with the application's look-and-feel, against a
// recording connection that targets 127.0.0.1:9110 (with passOn it also sends), and the
// window's status tree, which keeps its address while tests give it new contents.
struct RoutingFixture
{
    RoutingFixture (int deviceType, bool olderScreen, bool passOn = false, int mode = 30)
        : connection (passOn)
    {
        connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
        connection.setConnectionState (true, true, {});
        connection.setTechnicianMode (mode);
        connection.setDeviceType (deviceType);
        connection.setUserName ("Fake Gorvel");

        if (olderScreen)
            screen = std::make_unique<RoutingScreen2> (&connection);
        else
            screen = std::make_unique<RoutingScreen3> (&connection);

        host.setSize (1200, 700);
        host.addAndMakeVisible (*screen);
        screen->setBounds (host.getLocalBounds());
        screen->setStatusXml (&status);
    }

    ~RoutingFixture()
    {
        juce::ModifierKeys::currentModifiers = {};
        screen.reset();
        connection.setConnectionState (false, true, {});
    }

    // New contents of the window's status tree, as after a merge.
    void setStatus (const juce::String& text)
    {
        if (auto parsed = juce::parseXML (text))
            status = *parsed;
    }

    void refresh (bool force = true) { screen->updateFromState (force); }

    // A click as the framework makes it, at once: the toggle follows the button's rule, then
    // its listener hears of the click.
    static void click (juce::Button& button, juce::Button::Listener& listener, juce::ModifierKeys modifiers = {})
    {
        juce::ModifierKeys::currentModifiers = modifiers;
        if (button.getClickingTogglesState())
            button.setToggleState (button.getRadioGroupId() != 0 || ! button.getToggleState(), juce::dontSendNotification);
        listener.buttonClicked (&button);
        juce::ModifierKeys::currentModifiers = {};
    }

    void clickScreenButton (juce::Button& button) { click (button, *screen); }

    // The arguments of every message sent to that address, written "s:Dante", "i:1", "f:0",
    // "T"/"F", and their type tags without the client's identifier.
    std::vector<juce::StringArray> sentArguments (const juce::String& address) const
    {
        std::vector<juce::StringArray> result;
        for (auto& sent : connection.withAddress (address))
        {
            juce::StringArray args;
            for (auto& a : sent.message.getArguments())
                args.add (describe (a));
            result.push_back (args);
        }
        return result;
    }

    juce::StringArray sentTypeTags (const juce::String& address) const
    {
        juce::StringArray tags;
        for (auto& sent : connection.withAddress (address))
            tags.add (juce::String (sent.message.typeTags()));
        return tags;
    }

    static juce::String describe (const oscpkt::Message::Argument& a);

    ScopedConnectionSettings settings;
    RecordingConnection connection;
    WidgetHost host;
    juce::XmlElement status { "VORNA:gorvel" };
    std::unique_ptr<RoutingScreen3> screen;
};

inline juce::String RoutingFixture::describe (const oscpkt::Message::Argument& a)
{
    oscpkt::Message m ("/x");
    m.pushArgument (a);
    auto reader = m.arg();
    if (reader.isStr())
    {
        std::string s;
        reader.popStr (s);
        return "s:" + juce::String (s);
    }
    if (reader.isBool())
    {
        bool b = false;
        reader.popBool (b);
        return b ? "T" : "F";
    }
    if (reader.isFloat())
    {
        float f = 0;
        reader.popFloat (f);
        return "f:" + juce::String (f, 1);
    }
    std::int32_t i = 0;
    reader.popInt32 (i);
    return "i:" + juce::String (i);
}

// One status child of the router entry.
inline juce::String routerPort (const juce::String& name, const juce::String& flags, int channels = 8)
{
    return "<Status Name=\"" + name + "\" " + flags + " nIn=\"" + juce::String (channels) + "\" nOut=\""
           + juce::String (channels) + "\"/>";
}

// A status tree of a unit of that version with a router entry and settings.
inline juce::String unitStatus (const juce::String& routerChildren, const juce::String& routerAttributes = {},
                                const juce::String& settings = {}, const juce::String& version = "5.6.12",
                                const juce::String& extraEntries = {})
{
    return "<VORNA:gorvel SettingsChanged=\"0\" StatusChanged=\"0\"><Status><E Name=\"VORNAgorvel\" SoftwareVersion=\""
           + version + "\"/><E Name=\"Router\" " + routerAttributes + ">" + routerChildren + "</E>" + extraEntries
           + "</Status><Settings>" + settings + "</Settings></VORNA:gorvel>";
}
