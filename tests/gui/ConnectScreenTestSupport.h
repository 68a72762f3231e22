#pragma once

#include "AppSettingScopes.h"
#include "GuiTestSupport.h"
#include "SnapshotSupport.h"
#include "gui/config/UserSettingsScreen.h"
#include "gui/connect/ConnectScreen.h"
#include "gui/connect/Status.h"
#include "gui/toolkit/VORNALookAndFeel.h"

// A CONNECT page on a connection that only records what it is asked to send, with the
// connection's settings cleared around it.
struct PageFixture
{
    explicit PageFixture (int mode = 20)
    {
        if (mode != 20)
            connection.setTechnicianMode (mode);
    }

    ~PageFixture() { page.setLookAndFeel (nullptr); }

    ScopedConnectionSettings settings;
    RecordingConnection connection;
    ConnectScreen page { nullptr, &connection };
};

// A page on the desktop (so that it is showing) at a size, under the application's
// look-and-feel, in the given user mode, on the first window's port.
struct ShownPage : PageFixture
{
    explicit ShownPage (int mode = 20, bool withLookAndFeel = true) : PageFixture (mode)
    {
        connection.setReceivePort (9111);
        if (withLookAndFeel)
            page.setLookAndFeel (&lf);
        page.setSize (1600, 900);
        page.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        page.setVisible (true);
    }

    ~ShownPage()
    {
        page.setVisible (false);
        page.removeFromDesktop();
        page.setLookAndFeel (nullptr);
    }

    // One announced mix in the connection's registry.
    bool announce (juce::PropertySet a) { return connection.updateKnownUser (std::move (a)); }

    void refresh (bool force = true) { page.updateFromState (force); }

    juce::StringArray rowNames() const
    {
        juce::StringArray names;
        for (int i = 0; i < page.getNumRows(); ++i)
            names.add (page.getRow (i)->getButtonText());
        return names;
    }

    VORNALookAndFeel lf;
};

