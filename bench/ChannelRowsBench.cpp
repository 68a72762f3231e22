// A refresh of 128 channel rows after the console's state changed: every row's REMOTE menu
// rebuilt (the 998 console channel texts made again, the menu filled), every INPUT box
// checked; beside filling 128 juce::ComboBoxes with the same 998 texts. Run under Xvfb:
//   tools/run-with-xvfb.sh ./build-bench/bench/vorna_bench_channel_rows

#include "BenchSupport.h"
#include "client/OscMsgSenderAdvanced.h"
#include "gui/mix/InstrumentSettings.h"
#include "gui/toolkit/VORNALookAndFeel.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettings.h"
#include "remote/RscOSCRemoteDevice.h"

namespace
{
    // Parent of the rows and of the reference boxes. Child components without a look and feel of
    // their own take their parent's, so both sides use the one set here.
    struct Host : juce::Component
    {
        Host()
        {
            lf.setWindowSize (1980, 1080);
            setLookAndFeel (&lf);
            setSize (1200, 800);
        }
        // The members are destroyed before the Component base, so the look and feel has to be
        // detached here, while lf still exists.
        ~Host() override { setLookAndFeel (nullptr); }
        VORNALookAndFeel lf;
    };
}

// Sets up one simulated console and 128 rows showing its state, then times a pass over all rows
// against a pass over plain combo boxes. Declaration order matters: the rows are given pointers to
// the user's channels, the connection and the layout, so all of these are declared before the
// array that owns the rows.
int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    constexpr int rows = 128, consoleChannels = 998;
    {
        OscMsgSenderAdvanced connection;
        connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
        connection.setTechnicianMode (45);

        RscOSCRemoteDevice console;
        console.setDeviceAddress (juce::IPAddress ("127.0.0.1"));
        for (int n = 1; n <= consoleChannels; ++n)
        {
            console.setVariable ("InputName" + juce::String (n), "Console input " + juce::String (n));
            // The values cycle through 1, 2, 0, so the console's inputs don't all carry the same
            // stereo setting.
            console.setVariable ("InputStereo" + juce::String (n), juce::String (n % 3));
        }
        for (int n = 1; n <= rows; ++n)
            console.setInputMapping (n, n, rows + 128);
        // The list is given the address of a local, so the console must be taken out again before
        // this scope ends.
        RemoteDeviceList::add (&console);

        RscUser user ("Mix 1");
        ChannelRowLayout layout;
        layout.update (1200, 40, 38, 40, 2);
        Host host;
        juce::OwnedArray<InstrumentSettings> editors;
        for (int n = 1; n <= rows; ++n)
            user.addChannel ("Ch " + juce::String (n), n)->setVisible (true);
        for (int n = 1; n <= rows; ++n)
            user.getChannelSettingsList().getChannelByNumber (n)->setIndex (n - 1);
        user.getChannelSettingsList().sortByIndex();
        for (int n = 1; n <= rows; ++n)
        {
            auto* row = editors.add (new InstrumentSettings (&user, user.getChannelSettingsList().getChannelByNumber (n),
                                                             &connection, 0, &user.getChannelSettingsList(), 1160, 40));
            row->setColumnLayout (&layout);
            host.addAndMakeVisible (row);
            // All rows lie on top of each other at the same size; only their refresh methods are
            // timed, so their position doesn't matter.
            row->setBounds (0, 0, 1160, 40);
        }

        int change = 0;
        const double ours = bench::secondsPerCall (9, 3, [&]
        {
            // One new name per call, "Kick 1" to "Kick 27", precedes the pass over the rows, so no
            // pass sees the console state of the previous one.
            console.setVariable ("InputName1", "Kick " + juce::String (++change));
            for (auto* row : editors)
            {
                row->createRemoteMappingBox();
                row->refreshRemoteMapping();
                row->refreshInputBox();
            }
        });

        // Made once outside the timing: the reference pays for filling the menus, not for building
        // the strings.
        juce::StringArray texts;
        for (int n = 1; n <= consoleChannels; ++n)
            texts.add (juce::String (n) + " St  | Console input " + juce::String (n));
        juce::OwnedArray<juce::ComboBox> boxes;
        for (int i = 0; i < rows; ++i)
            host.addAndMakeVisible (boxes.add (new juce::ComboBox()));
        const double reference = bench::secondsPerCall (9, 3, [&]
        {
            for (auto* box : boxes)
            {
                box->clear (juce::dontSendNotification);
                // Item ids start at 1 because a ComboBox reserves 0 for "nothing selected". One
                // call adds 128 x 998 = 127,744 items.
                for (int n = 0; n < texts.size(); ++n)
                    box->addItem (texts[n], n + 1);
            }
        });

        bench::printLine ("128 channel rows after a console change, 998 console texts", ours * 1000.0,
                          reference * 1000.0, "ms");
        // The rows go first, while the console is still listed and everything they were given
        // still exists; then the console leaves the list before it is destroyed.
        editors.clear();
        RemoteDeviceList::remove (&console);
    }
    return 0;
}
