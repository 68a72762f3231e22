#pragma once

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
