#pragma once

#include "WidgetTestSupport.h"
#include "gui/mix/InstrumentSettings.h"
#include "model/RscUsersChannelSettings.h"
#include "model/RscUsersChannelSettingsList.h"

// A connected mix ("Mix 3", outputs 5/6) with two groups and channels 1..4 in a window
// whose look-and-feel has unit 40, spacing 8 and gap 2; the list grid of a 1200-pixel
// list with rows of 40.
struct EditorFixture
{
    EditorFixture()
    {
        connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
        connection.setConnectionState (true, true, {});
        connection.setTechnicianMode (40);
        user.setOutputChannels (5, 6);
        user.setNumberOfGroups (2, false);
        user.setGroupName (0, "Drums");
        user.setGroupColour (0, "ffcc3333");
        user.setGroupName (1, "Vocals");
        user.setGroupColour (1, "ff3366cc");
        for (int n = 1; n <= 4; ++n)
        {
            auto* c = addChannel ("Ch " + juce::String (n), n);
            c->setIcon ("inst_guitar");
            c->setColour ("ff2a7fff");
            c->setVisible (true);
            c->setGroup (n <= 2 ? 0 : 1);
        }
        OscGUIElement::preloadIcons ("inst_");
        host.lf.setWindowSize (1320, 720);
        host.setSize (1320, 720);
        layout.update (1200, 40, 38, 40, 2);
    }

    ~EditorFixture()
    {
        rows.clear();
        connection.setConnectionState (false, true, {});
        OscGUIElement::setHelpFlag (false);
    }

    // A channel at the end of the list (its Index is its position).
    RscUsersChannelSettings* addChannel (const juce::String& name, int n)
    {
        auto& list = user.getChannelSettingsList();
        auto* c = user.addChannel (name, n);
        added.push_back (c);
        for (size_t i = 0; i < added.size(); ++i)
            added[i]->setIndex ((int) i);
        list.sortByIndex();
        return c;
    }

    RscUsersChannelSettings* channel (int n) { return user.getChannelSettingsList().getChannelByNumber (n); }

    InstrumentSettings& makeRow (RscUsersChannelSettings* c, int kind = 0, bool withLayout = true)
    {
        auto* row = rows.add (new InstrumentSettings (&user, c, &connection, kind, &user.getChannelSettingsList(),
                                                      kind == 0 ? 1160 : 1200, 40));
        host.addAndMakeVisible (row);
        row->setTopLeftPosition (kind == 0 ? 40 : 0, 40 * rows.size());
        if (withLayout)
        {
            row->setColumnLayout (&layout);
            row->resized();
        }
        return *row;
    }

    // A group's entry, as the list keeps it.
    RscUsersChannelSettings* groupEntry (int g)
    {
        auto* e = groupEntries.getOrAddChannel (user.getGroupName (g), g);
        e->setGroup (g);
        e->setIcon ("inst_drumset");
        e->setColour (user.getGroupColour (g));
        e->setVisible (true);
        return e;
    }

    // The details view of a row, given a size and laid out.
    InstrumentSettings& openDetails (InstrumentSettings& row, int w = 1320, int h = 720)
    {
        row.openDetailsView();
        auto* details = row.getDetailsView();
        jassert (details != nullptr);
        host.addAndMakeVisible (details);
        details->setBounds (0, 0, w, h);
        return *details;
    }

    ScopedConnectionSettings settings;
    ScopedFrozenClock clock;
    RecordingConnection connection;
    RscUser user { "Anna" };
    RscUsersChannelSettingsList groupEntries;
    ChannelRowLayout layout;
    WidgetHost host;
    juce::OwnedArray<InstrumentSettings> rows;
    std::vector<RscUsersChannelSettings*> added;
};


// A click handled at once, as the framework's click would be: a toggling button flips first.
inline void click (InstrumentSettings& editor, juce::Button& button)
{
    if (button.getClickingTogglesState())
        button.setToggleState (! button.getToggleState(), juce::dontSendNotification);
    editor.handleButtonClick (&button);
}
