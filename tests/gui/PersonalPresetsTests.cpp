// Personal presets ".wup": the SAVE dialog writes the file (checked byte by byte and with
// xmllint), applying it keeps the mix's own settings and sends the mix, "default" shows and
// unmutes every channel, broken, hostile or refused files change and send nothing, a failed
// write keeps the old file and the settings, and the RESTORE dialog loads and deletes.

#include "PresetPageFixture.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/config/UserMenu.h"
#include "gui/presets/PersonalPresetFile.h"
#include "messaging/AppSettings.h"
#include "model/RscUserList.h"

namespace
{
    // Drives the preset page through saving, applying, refusing, choosing and deleting personal
    // preset files, then compares the file on disk, the mix, the stored setting and the recorded
    // messages with what is expected. The page blocks build a ListPage, whose page works on the
    // one mix of a recording connection; the last block builds the main component instead, because
    // the confirmation texts are read there. The blocks share the preset folder and the
    // application settings. ScopedPresetFile therefore holds the files they write, and a block
    // that touches the setting under this key removes it at its end.
    const juce::String lastLocalPresetKey ("LastLocalPreset");

    // A page bound to the one mix of the connection's own list (8 inputs), as the window's is.
    struct ListPage
    {
        // The list gets its size before the mix is asked for, so that mix 1 exists when
        // getUserForMix looks for it. The fixture f already has a page on a separate mix; this
        // page is laid over it in the same host and is the one the tests drive.
        explicit ListPage (int mode) : f (mode)
        {
            auto& users = f.connection.getUserList();
            users.setChannelAndMixCount (8, 1);
            user = users.getUserForMix (1);
            user->setName ("My Mix", false, true);
            // Channel numbers run from 1 and indexes from 0, so channel 8 becomes "Ch 8" at index
            // 7.
            for (int n = 1; n <= 8; ++n)
                if (auto* c = user->getChannelSettingsList().getChannelByNumber (n))
                {
                    c->setChannelName ("Ch " + juce::String (n));
                    c->setIndex (n - 1);
                }
            page = std::make_unique<PresetScreen> (user, &f.connection);
            f.host.addAndMakeVisible (*page);
            page->setBounds (f.host.getLocalBounds());
        }

        // The page was given pointers to the mix and to the connection inside f, so it goes first,
        // while both still exist.
        ~ListPage() { page.reset(); }

        // Callers stay within 1 to 8, the count set in the constructor, because they use the
        // result without a null check.
        RscUsersChannelSettings* channel (int n) const { return user->getChannelSettingsList().getChannelByNumber (n); }

        PresetPageFixture f;
        RscUser* user = nullptr;
        std::unique_ptr<PresetScreen> page;
    };

    // A preset file of the preset folder, removed afterwards.
    struct ScopedPresetFile
    {
        // Deleting first clears what an interrupted run may have left, so a test that waits for a
        // file to appear cannot pass on an old one. The recursive form also removes a folder of
        // that name, which the Blocked.wup case needs.
        explicit ScopedPresetFile (const juce::String& name) : file (getPresetsFolder().getChildFile (name))
        {
            file.deleteRecursively();
        }
        ~ScopedPresetFile() { file.deleteRecursively(); }
        juce::File file;
    };

    // Returns the tool's trimmed output, or "failed" when the command did not succeed. The word
    // matters because --noout prints nothing for a well-formed file: an empty text then means
    // accepted and cannot be confused with a failed run.
    juce::String runXmllint (const juce::StringArray& args)
    {
        juce::String output;
        juce::StringArray command { "/usr/bin/xmllint" };
        command.addArray (args);
        return runTestCommand (command, &output) ? output.trim() : juce::String ("failed");
    }

    // Takes the first recorded message to the user XML address and returns the strings behind its
    // head of XML text, flag and tag. The head must be popped in this order and with these types,
    // as the arguments are read one after the other. Without such a message the result is empty.
    // Since the first message counts, an earlier one would hide the one a test means to check.
    juce::StringArray userXmlOptions (const RecordingConnection& connection)
    {
        juce::StringArray options;
        const auto sent = connection.withAddress (userXmlAddress);
        if (sent.empty())
            return options;
        auto args = sent.front().message.arg();
        std::string xml, tag;
        bool flag = false;
        args.popStr (xml).popBool (flag).popStr (tag);
        while (args.nbArgRemaining() > 0)
        {
            std::string s;
            args.popStr (s);
            options.add (s);
        }
        return options;
    }
}

// Each block builds its own page and files and leaves no setting behind when it runs through, so
// no group of tests relies on an earlier one.
class PersonalPresetsTests : public PresetTest
{
public:
    PersonalPresetsTests() : PresetTest ("Personal presets", "gui") {}

    void runTest() override
    {
        testSave();
        testApply();
        testBadFiles();
        testDialogs();
        testWindowTexts();
    }

private:
    // The first block goes the user's way, through the dialog's text field and its SAVE button.
    // The second calls the page's methods directly, so their effect can be checked without
    // waiting.
    void testSave()
    {
        beginTest ("SAVE with My Mix writes MyMix.wup: UTF-8 without a mark, CRLF, the root, no outputs, no tracker, "
                   "no locations, no list EQ");
        {
            // Declared before the page, so the file is removed only after the page is gone.
            ScopedPresetFile target ("MyMix.wup");
            ListPage p (30);
            p.channel (3)->setChannelGainDb (-7.5f);
            p.page->showSavePersonalPresetDialog();
            auto* dialog = dynamic_cast<juce::AlertWindow*> (p.page->getOpenDialog());
            expect (dialog != nullptr && dialog->getName() == "SAVE THIS MIX TO PERSONAL PRESET");
            if (dialog == nullptr)
                return;
            // The mix is called "My Mix", and the dialog proposes it without the blank. The blank
            // is then typed back in and the file must still be MyMix.wup, which shows that typed
            // names lose their blanks too.
            expectEquals (dialog->getTextEditorContents ("PersonalPresetName"), juce::String ("MyMix"), "blanks removed");
            dialog->getTextEditor ("PersonalPresetName")->setText ("My Mix");
            findDialogButton (dialog, "SAVE")->triggerClick();
            // triggerClick only posts the click, so the save happens once the message loop runs.
            // The file is looked at after the dialog has gone.
            expect (waitUntil ([&] { return p.page->getOpenDialog() == nullptr; }));

            expect (target.file.existsAsFile());
            juce::MemoryBlock bytes;
            target.file.loadFileAsData (bytes);
            const auto text = bytes.toString();
            expect (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"), text.substring (0, 60));
            // Taking out each CRLF pair leaves a line feed only where one stood without its
            // carriage return.
            expect (! text.replace ("\r\n", "").containsChar ('\n'), "every line ends with CRLF");

            const auto path = target.file.getFullPathName();
            expectEquals (runXmllint ({ "--noout", path }), juce::String(), "xmllint accepts it");
            expectEquals (runXmllint ({ "--xpath", "name(/*)", path }), juce::String ("BinauralMonitor"));
            expectEquals (runXmllint ({ "--xpath", "string(/BinauralMonitor/@Version)", path }), juce::String ("5.6.12"));
            expectEquals (runXmllint ({ "--xpath", "string(/BinauralMonitor/@Name)", path }), juce::String ("MyMix.wup"));
            // Each query counts matches and has to give 0. The attributes are searched at any
            // depth, IIRFilters only directly under the root.
            for (auto* none : { "//@OutChannelLeft", "//@OutChannelRight", "//@Qw", "//@Qx", "//@Qy", "//@Qz",
                                "//@LocationX", "//@LocationY", "//@LocationZ", "/BinauralMonitor/IIRFilters" })
                expectEquals (runXmllint ({ "--xpath", juce::String ("count(") + none + ")", path }), juce::String ("0"), none);
            expectEquals (runXmllint ({ "--xpath", "count(/BinauralMonitor/UserList/User)", path }), juce::String ("1"));
            // The test fills neither the recall safe list nor the snapshots, yet both elements
            // must be present, once each.
            expectEquals (runXmllint ({ "--xpath", "count(/BinauralMonitor/RecallSafeList)", path }), juce::String ("1"));
            expectEquals (runXmllint ({ "--xpath", "count(/BinauralMonitor/Snapshots)", path }), juce::String ("1"));

            // The setting and the placeholder hold the bare file name, while the connection's list
            // holds the entry with its " (USER PRESET)" ending.
            expectEquals (getAppSettings()->getValue (lastLocalPresetKey), juce::String ("MyMix.wup"));
            expect (p.f.connection.getPresetList().contains ("MyMix.wup (USER PRESET)"));
            expectEquals (p.page->getShowPlaceholder(), juce::String ("MyMix.wup"));
            getAppSettings()->removeValue (lastLocalPresetKey);
        }

        beginTest ("a name typed with .wup gets a second one; a failed write keeps the old file, the setting and the list");
        {
            ScopedPresetFile twice ("A.wup.wup");
            ListPage p (30);
            p.page->showSavePersonalPresetDialog();
            if (auto* dialog = dynamic_cast<juce::AlertWindow*> (p.page->getOpenDialog()))
            {
                dialog->getTextEditor ("PersonalPresetName")->setText ("A.wup");
                // Result 1 is handed over directly in place of a click on SAVE, so the file can be
                // checked at once. The extension is added even though one was typed: "A.wup"
                // becomes "A.wup.wup".
                p.page->savePersonalPresetDialogFinished (1);
            }
            expect (twice.file.existsAsFile());

            // The target is a folder that cannot be replaced by a file.
            ScopedPresetFile blocked ("Blocked.wup");
            // create also makes the missing parent, so Blocked.wup becomes a folder with a file in
            // it. A folder that is not empty cannot be replaced by a file, which makes the save
            // below fail.
            blocked.file.getChildFile ("inside").create();
            // A known earlier value shows whether the failed save touched the setting.
            getAppSettings()->setValue (lastLocalPresetKey, "Before.wup");
            LogCapture log;
            p.page->savePersonalPreset ("Blocked.wup", false);
            expectEquals (getAppSettings()->getValue (lastLocalPresetKey), juce::String ("Before.wup"));
            expect (! p.f.connection.getPresetList().contains ("Blocked.wup (USER PRESET)"));
            expect (blocked.file.getChildFile ("inside").existsAsFile());
            expectEquals (log.countStartingWith ("ERROR: Personal Preset Blocked.wup not saved"), 1);
            // A hidden temporary file named after the target would match this pattern.
            expect (getPresetsFolder().findChildFiles (juce::File::findFiles, false, ".Blocked*").isEmpty(),
                    "no temporary file stays");
            getAppSettings()->removeValue (lastLocalPresetKey);
        }
    }

    //==============================================================================
    void testApply()
    {
        beginTest ("applying a preset keeps the kept list, sends the mix with it and stores LastLocalPreset");
        {
            ScopedPresetFile target ("Keep.wup");
            ListPage p (30);
            p.channel (3)->setChannelGainDb (-7.5f);
            p.user->setTracker ("TRK1");
            p.page->savePersonalPreset ("Keep.wup (USER PRESET)", false);
            expect (target.file.existsAsFile());

            // From here the mix differs from the file in gain, tracker, name and snapshots. After
            // the load, -7.5 dB and "My Mix" can only come from the file, and TRK2 only from the
            // mix.
            p.channel (3)->setChannelGainDb (-30.0f);
            p.user->setTracker ("TRK2");
            p.user->setName ("Renamed", false, true);
            p.f.connection.getUserList().takeSnapshot ("Snap", -1, false);
            // Leaves only the load's own messages in the record, so the first user XML message
            // read below is the one the load sent.
            p.f.connection.clearSent();
            p.page->loadPreset ("Keep.wup (USER PRESET)", {}, false);

            expectWithinAbsoluteError (p.channel (3)->getChannelGainDb(), -7.5f, 0.01f, "the preset's gain");
            expectEquals (p.user->getTracker(), juce::String ("TRK2"), "the tracker is kept");
            expectEquals (p.user->getOutChannelLeft(), 1, "the outputs are kept");
            expectEquals (p.user->getName(), juce::String ("My Mix"), "a preset file carries the name");
            // The snapshot was taken after the save, so the file holds none and the load has to
            // take it away.
            expectEquals (p.f.connection.getUserList().getNumSnapshots(), 0);
            // The options name what is kept. Name is not among them, which fits the mix taking its
            // name from the file.
            expectSame (userXmlOptions (p.f.connection), { "OutChannelLeft", "OutChannelRight", "HardwareInputs",
                                                           "MasterPeakGaindB", "ChannelPeakGaindB", "MixHide", "Hide",
                                                           "UserIIRs", "UseTracking", "Tracker" });
            expectEquals (getAppSettings()->getValue (lastLocalPresetKey), juce::String ("Keep.wup"));
            getAppSettings()->removeValue (lastLocalPresetKey);
        }

        beginTest ("Personal mode: default leaves every channel visible and unmuted and keeps name and icon; defaultOFF as "
                   "the defaults make it");
        {
            ListPage p (20);
            // Channels 2 and 5 start hidden and muted, so a default that left them as they were
            // would show. The check afterwards still covers all eight.
            for (int n : { 2, 5 })
            {
                p.channel (n)->setVisible (false);
                p.channel (n)->setMuteFlag (true);
            }
            p.user->setName ("Drums", false, true);
            getAppSettings()->setValue (lastLocalPresetKey, "Before.wup");
            p.page->loadPreset ("default", {}, false);
            for (int n = 1; n <= 8; ++n)
            {
                expect (p.channel (n)->isVisible(), juce::String (n));
                expect (! p.channel (n)->isMuted(), juce::String (n));
            }
            expectEquals (p.user->getName(), juce::String ("Drums"));
            expectEquals (getAppSettings()->getValue (lastLocalPresetKey), juce::String ("Before.wup"),
                          "a built-in default stores no LastLocalPreset");
            // Name is among the options this time, unlike in the load of a preset file above, and
            // the mix stays "Drums".
            expect (userXmlOptions (p.f.connection).contains ("Name"));

            // Runs on the same page after default, so channel 3 is known to be visible before
            // defaultOFF has to hide it.
            p.page->loadPreset ("defaultOFF", {}, false);
            expect (! p.channel (3)->isVisible(), "defaultOFF hides the channels");
            getAppSettings()->removeValue (lastLocalPresetKey);
        }
    }

    //==============================================================================
    void testBadFiles()
    {
        beginTest ("missing, truncated, foreign, deep, DTD, non-UTF-8, 50 MB and refused files change and send nothing");
        {
            // A small document the reader accepts, as the parse at the end of this block proves.
            // The truncated row is its first half, so being cut is the only thing wrong with that
            // row.
            const juce::String good ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<BinauralMonitor Version=\"5.6.12\" Name=\"Bad.wup\">"
                                     "<UserList><User Name=\"X\" MaxGroups=\"4\"/></UserList></BinauralMonitor>");
            juce::String deep;
            // 10,000 opening tags make just 30,000 characters, so this row tries the depth of
            // nesting and not the size.
            for (int i = 0; i < 10000; ++i)
                deep << "<a>";

            struct Row
            {
                const char* what;
                juce::MemoryBlock bytes;
            };
            const auto text = [] (const juce::String& t) { return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()); };
            std::vector<Row> rows;
            // Empty bytes stand for no file at all: the loop below writes only when the size is
            // above 0.
            rows.push_back ({ "missing", {} });
            rows.push_back ({ "truncated", text (good.substring (0, good.length() / 2)) });
            rows.push_back ({ "another root", text ("<BinauralMonitorSettings Version=\"5.6.12\"/>") });
            rows.push_back ({ "nested 10,000 deep", text ("<BinauralMonitor>" + deep) });
            rows.push_back ({ "a document type", text ("<!DOCTYPE BinauralMonitor [<!ENTITY a \"aaaa\">]><BinauralMonitor/>") });
            // In UTF-8 the byte 0xE9 opens a sequence of three, but a plain t follows, so the text
            // is not valid. Subtracting 1 from sizeof leaves out the closing null.
            const char latin1[] = "<BinauralMonitor Name=\"\xe9t\xe9\"/>";
            rows.push_back ({ "not UTF-8", juce::MemoryBlock (latin1, sizeof (latin1) - 1) });
            // 52,428,800 zeroed bytes with the 17 characters of the root tag copied over the
            // start, so the file begins like a preset.
            juce::MemoryBlock huge (50 * 1024 * 1024, true);
            huge.copyFrom ("<BinauralMonitor>", 0, 17);
            rows.push_back ({ "50 MB", huge });
            // Well-formed and under the right root, so the refusal has to come from the content,
            // here the group count of 100000.
            rows.push_back ({ "refused by the mix model",
                              text ("<BinauralMonitor><UserList><User Name=\"X\"><Groups MaxGroups=\"100000\"/></User></UserList>"
                                    "</BinauralMonitor>") });

            for (auto& row : rows)
            {
                ScopedPresetFile target ("Bad.wup");
                if (row.bytes.getSize() > 0)
                    target.file.replaceWithData (row.bytes.getData(), row.bytes.getSize());

                // A new page for each row keeps anything one row changed from hiding or causing a
                // failure in the next.
                ListPage p (30);
                p.channel (3)->setChannelGainDb (-11.0f);
                // Gain, snapshot, recall safe entry and setting get known values before the load.
                // A load that gave up halfway would have altered one of them, so each is checked
                // afterwards.
                p.f.connection.getUserList().takeSnapshot ("Snap", -1, false);
                p.f.connection.getUserList().addRecallSafeSetting ("Mute");
                getAppSettings()->setValue (lastLocalPresetKey, "Before.wup");
                p.f.connection.clearSent();
                // Capturing starts just before the load, so the count of exactly 1 covers this row
                // alone.
                LogCapture log;

                p.page->loadPreset ("Bad.wup (USER PRESET)", {}, false);
                expectEquals (log.countStartingWith ("ERROR: Personal Preset Bad.wup not applied"), 1, row.what);
                expectWithinAbsoluteError (p.channel (3)->getChannelGainDb(), -11.0f, 0.01f, row.what);
                expectEquals (p.f.connection.getUserList().getNumSnapshots(), 1, row.what);
                expect (p.f.connection.getUserList().getRecallSafeSettings().contains ("Mute"), row.what);
                expectEquals (getAppSettings()->getValue (lastLocalPresetKey), juce::String ("Before.wup"), row.what);
                expectEquals ((int) p.f.connection.getSent().size(), 0, row.what);
            }
            getAppSettings()->removeValue (lastLocalPresetKey);

            // A good file passes the same reader.
            juce::String error;
            expect (PersonalPresetFile::parse (good.toRawUTF8(), good.getNumBytesAsUTF8(), error) != nullptr, error);
        }

        beginTest ("names that are no plain file name are no preset file");
        {
            const auto folder = getPresetsFolder();
            // An empty name, a dot name or a name with a slash or backslash gives a default File,
            // which callers can tell from a real path.
            for (auto* name : { "", ".", "..", "../x", "a/b", "a\\b" })
                expect (PersonalPresetFile::fileFor (folder, name, true) == juce::File(), name);
            // The last argument decides about an extension already there. With true, .WUP counts
            // despite its capitals and is kept; with false, .wup is added regardless, as for the
            // typed "A.wup" in the save test.
            expectSame (PersonalPresetFile::fileFor (folder, "A.WUP", true), folder.getChildFile ("A.WUP"));
            expectSame (PersonalPresetFile::fileFor (folder, "A.WUP", false), folder.getChildFile ("A.WUP.wup"));
        }
    }

    //==============================================================================
    void testDialogs()
    {
        beginTest ("mode 20 opens neither dialog; RESTORE loads or deletes the chosen file and closes either way");
        {
            ListPage personal (20);
            personal.page->showRestorePersonalPresetDialog();
            personal.page->showSavePersonalPresetDialog();
            expect (personal.page->getOpenDialog() == nullptr);

            ScopedPresetFile target ("Pick.wup");
            ListPage p (30);
            p.channel (4)->setChannelGainDb (-3.0f);
            p.page->savePersonalPreset ("Pick.wup (USER PRESET)", false);
            p.channel (4)->setChannelGainDb (-40.0f);

            // LOAD has to come first, because DELETE takes away the file it needs. The numbers
            // only choose the button here: 1 clicks LOAD, 18 clicks DELETE.
            for (int result : { 1, 18 })
            {
                p.page->showRestorePersonalPresetDialog();
                auto* dialog = dynamic_cast<juce::AlertWindow*> (p.page->getOpenDialog());
                expect (dialog != nullptr && dialog->getName() == "RESTORE THIS MIX FROM PERSONAL PRESET");
                if (dialog == nullptr)
                    return;
                expectSame (dialogButtonTexts (dialog), { "Cancel", "DELETE", "LOAD" });
                auto* list = dialog->getComboBoxComponent ("PersonalPresetList");
                expect (list != nullptr && list->getNumItems() >= 1);
                pump();
                expect (! findDialogButton (dialog, "LOAD")->isEnabled(), "nothing chosen yet");
                // The entry is found by its text, since other files in the folder may shift its
                // position. The synchronous notification lets the dialog react before the next
                // check looks at LOAD.
                for (int i = 0; i < list->getNumItems(); ++i)
                    if (list->getItemText (i) == "Pick.wup (USER PRESET)")
                        list->setSelectedItemIndex (i, juce::sendNotificationSync);
                expect (findDialogButton (dialog, "LOAD")->isEnabled());
                findDialogButton (dialog, result == 1 ? "LOAD" : "DELETE")->triggerClick();
                expect (waitUntil ([&] { return p.page->getOpenDialog() == nullptr; }));
            }
            // -3 dB was saved and -40 dB set afterwards, so this value can only come from the
            // file. It also shows that the DELETE pass left the mix alone.
            expectWithinAbsoluteError (p.channel (4)->getChannelGainDb(), -3.0f, 0.01f, "LOAD applied it");
            expect (! target.file.existsAsFile(), "DELETE deleted it");
            getAppSettings()->removeValue (lastLocalPresetKey);
        }
    }

    //==============================================================================
    void testWindowTexts()
    {
        beginTest ("the window shows not found and loaded confirmations");
        {
            // Declared before the main component, so it is destroyed after it.
            ScopedConnectionSettings settings;
            ScopedPresetFile target ("Shown.wup");
            MainVORNAappComponent main (false, findFreeUdpPort (9640));
            // With these timers stopped, their callbacks cannot come between the steps below.
            for (int id : { 1, 2, 3, 10 })
                main.stopTimer (id);
            auto& connection = main.getConnection();
            connection.setTechnicianMode (30);
            connection.setDeviceType (3000);
            connection.getUserList().setChannelAndMixCount (8, 1);
            auto* page = main.getUserMenu().getPresetPage();
            expect (page != nullptr);
            if (page == nullptr)
                return;

            // Reads the dialog anew on each call, since items are added between the checks. The
            // callers' contains compares whole items, so a text has to match from end to end.
            const auto confirmations = [&main]
            {
                juce::StringArray texts;
                auto& dialog = main.getConfirmationDialog();
                for (int i = 0; i < dialog.getNumItems(); ++i)
                    texts.add (dialog.getItem (i).text);
                return texts;
            };

            page->loadPreset ("Missing.wup (USER PRESET)", {}, false);
            expect (confirmations().contains ("Personal Preset Missing.wup not found!"), confirmations().joinIntoString ("|"));

            page->savePersonalPreset ("Shown.wup (USER PRESET)", false);
            page->loadPreset ("Shown.wup (USER PRESET)", {}, false);
            // Put together after the load from the connection's current values. With output 1 and
            // the user name Ann it would be "Preset loaded ShownMix:1@Ann": the extension and the
            // list ending are gone, and nothing separates the preset's name from "Mix".
            const auto loaded = "Preset loaded ShownMix:" + juce::String (connection.getSelectedOutput()) + "@"
                                + connection.getUserName();
            expect (confirmations().contains (loaded), confirmations().joinIntoString ("|"));

            connection.setTechnicianMode (20);
            page->loadPreset ("default", {}, false);
            expect (confirmations().contains ("Preset loaded defaultMix:" + juce::String (connection.getSelectedOutput()) + "@"
                                              + connection.getUserName()),
                    confirmations().joinIntoString ("|"));
            getAppSettings()->removeValue (lastLocalPresetKey);
        }
    }
};

// Constructing the object enters the test in the framework's static list, where a runner finds it.
static PersonalPresetsTests personalPresetsTests;
