// The demo song bar: its song lists from the built-in songs and the scanned folders, what a
// song choice, the play button and the jump send, the title, artist and credits of the
// mix, its links (http and https only), and the whole road on the in-process demo unit
// with an independent client of the mix reading the same song description.

#include "AppTestSupport.h"
#include "PostedMessagesSupport.h"
#include "WidgetTestSupport.h"
#include "engine/VORNA_drumel_CPU.h"
#include "gui/app/WebPages.h"
#include "gui/presets/DemoControl.h"
#include "model/RscUserList.h"

namespace
{
    // The addresses are written out here, so a changed address on the sending side fails these
    // tests instead of passing along with them.
    constexpr const char* switchFiles = "/VORNAgorvel/convolver/switchPlaybackFiles";
    constexpr const char* presetSelectAddress = "/VORNAgorvel/control/presetSelect";
    constexpr const char* userInfoRequest = "/VORNAgorvel/user/RequestUserInfo";
    constexpr const char* startPlayback = "/VORNAgorvel/convolver/startPlayback";
    constexpr const char* startConvolver = "/VORNAgorvel/convolver/startConvolver";
    constexpr const char* changePosition = "/VORNAgorvel/convolver/changePlaybackPosition";

    // Sets one attribute of a mix as its XML form would.
    void setUserAttribute (RscUser& user, const char* name, const juce::String& value)
    {
        // The element carries just this one attribute, and the tests rely on the others staying as
        // they are: the title test sets Screeninfo, then Credits, and expects both afterwards.
        juce::XmlElement e ("User");
        e.setAttribute (name, value);
        user.loadFromXml (&e, {}, nullptr);
    }

    // The content is one letter and neither XML nor audio. That is enough because the lists are
    // built from file names alone.
    void writeFile (const juce::File& f)
    {
        // The folder has to exist before the text can be written. createDirectory also makes
        // missing folders further up, so "deep/er/Band.wav" needs no preparation.
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("x");
    }

    // Gives each entry as text=id in list order, so one string comparison covers name, order and
    // id, as in "ZuduDi=1,Gig=2".
    juce::StringArray itemsOf (juce::ComboBox& box)
    {
        juce::StringArray items;
        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (box.getItemText (i) + "=" + juce::String (box.getItemId (i)));
        return items;
    }

    // The scanned folders for the scope: an executable folder and a documents folder of
    // their own, and a recorder of the pages the bar opens.
    struct DemoFolders
    {
        // Make this object and write the files before making a BarFixture, because the tests read
        // the bar's lists right after it is built.
        DemoFolders()
        {
            DemoControl::setSearchFoldersForTesting (executable(), documents());
            // The opener keeps a pointer to this object, so it must be cleared before the object
            // goes. The true in toString keeps the query part, which the "?q=1" link case
            // compares; the returned true reports the page as opened.
            WebPages::setOpenerForTesting ([this] (const juce::URL& url) { opened.add (url.toString (true)); return true; });
        }

        // These hooks are static and would outlive the object. The confirmer is cleared here as
        // well, since a test body may have set one that refers to its own local variables. The
        // body runs before the members go, so no hook points at a removed folder.
        ~DemoFolders()
        {
            DemoControl::setSearchFoldersForTesting ({}, {});
            DemoControl::setConfirmerForTesting ({});
            WebPages::setOpenerForTesting ({});
        }

        // Both are only paths. A folder comes into being when writeFile puts something below it,
        // so a test that writes no files gives the bar folders with nothing to find.
        juce::File executable() const { return temp.get().getChildFile ("program"); }
        juce::File documents() const { return temp.get().getChildFile ("Documents"); }

        ScopedTempFolder temp;
        // Addresses in the order they were opened, duplicates kept, so that a page opened twice
        // can be told from one opened once.
        juce::StringArray opened;
    };

    // A bar on the desktop bound to one mix of a connection aimed at 127.0.0.1:9110.
    struct BarFixture
    {
        BarFixture()
        {
            // Nothing needs to listen there: the checks read the connection's own list of sent
            // messages and never wait for an answer.
            fixture.connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
            // The bar gets plain pointers to the mix and the connection, so both must live longer
            // than it does.
            bar = std::make_unique<DemoControl> (&fixture.user, &fixture.connection);
            // The bar needs to be visible for its choices and clicks to send anything; the hidden
            // case further down checks the opposite.
            host.addAndMakeVisible (*bar);
            bar->setBounds (0, 0, 400, 300);
        }

        juce::StringArray sentAddresses() const
        {
            juce::StringArray a;
            for (auto& s : fixture.connection.getSent())
                a.add (s.message.addressPattern());
            return a;
        }

        // Looks the song up by its text because the ids of scanned songs depend on the order of
        // the scan. The change is notified before the method returns, but part of what follows is
        // posted, so callers pump or wait before they check. A name that is not in the list
        // selects nothing.
        void chooseSong (const juce::String& song)
        {
            auto& box = bar->getSongChooser();
            for (int i = 0; i < box.getNumItems(); ++i)
                if (box.getItemText (i) == song)
                    box.setSelectedId (box.getItemId (i), juce::sendNotificationSync);
        }

        // Runs what the bar's clicks and asynchronous notifications posted.
        bool pump() { return deliverPostedMessages(); }

        // The order of these members matters: they are destroyed in reverse, so the bar goes
        // first, then its host, and last the mix and connection it points to.
        ConnectedMixFixture fixture;
        WidgetHost host;
        std::unique_ptr<DemoControl> bar;
    };
}

// Each block builds its own folders and bar, so no selection, play state or sent message carries
// over from one block to the next.
class DemoControlTests : public juce::UnitTest
{
public:
    DemoControlTests() : juce::UnitTest ("Demo song bar", "gui") {}

    void runTest() override
    {
        beginTest ("song lists: the built-in song, descriptions below the program, one entry per audio name");
        {
            DemoFolders folders;
            // The only description file. It must show up in the preset list as item 2 and leave
            // the song list alone.
            writeFile (folders.executable().getChildFile ("songs/Gig.xml"));
            // This is the first of four audio files, spread over both folder trees, whose name
            // before the first hyphen is "Band". Together they must give a single song entry.
            writeFile (folders.executable().getChildFile ("songs/Band-drums.wav"));
            writeFile (folders.executable().getChildFile ("Band-bass-di.mp3"));
            writeFile (folders.documents().getChildFile ("deep/er/Band.wav"));
            writeFile (folders.documents().getChildFile ("Other.mp3"));
            writeFile (folders.documents().getChildFile ("Band-keys.wav"));
            // Neither a description nor audio, so it may appear in no list.
            writeFile (folders.documents().getChildFile ("notes.txt"));
            // A link back to the folder above: the scan must not run around it.
            expect (folders.documents().createSymbolicLink (folders.documents().getChildFile ("deep/loop"), false));

            // Built only now that all files are in place.
            BarFixture f;
            auto& songs = f.bar->getSongChooser();
            auto& presets = f.bar->getPresetChooser();
            expectEquals (songs.getItemText (0), juce::String ("ZuduDi"), "the built-in song comes first");
            expectEquals (presets.getItemText (0), juce::String ("ZuduDi"));
            expectEquals (itemsOf (presets).joinIntoString (","), juce::String ("ZuduDi=1,Gig=2"));

            auto items = itemsOf (songs);
            // Three entries: the built-in song, Band from four files, and Other.
            expectEquals (items.size(), 3, items.joinIntoString (","));
            // The order in which a folder lists its files is not fixed, so Band and Other may take
            // the ids 2 and 3 either way round.
            expect (items.contains ("Band=2") || items.contains ("Band=3"), items.joinIntoString (","));
            expect (items.contains ("Other=2") || items.contains ("Other=3"), items.joinIntoString (","));
            // Nothing is chosen yet, so both boxes show their prompt text although they hold
            // items.
            expectEquals (songs.getText(), juce::String (DemoControl::chooseSongText));
            expectEquals (presets.getText(), juce::String ("Preset"));
            expect (! presets.isVisible() && ! f.bar->getJumpButton().isVisible() && ! f.bar->getJumpEditor().isVisible());
            // A new bar counts as playing, so the first click on the button means stop.
            expect (songs.isVisible() && f.bar->getPlayButton().isVisible() && f.bar->getPlayButton().getToggleState());
            expectEquals (f.bar->getPlayButton().getName(), juce::String ("Button 2"));

            // Each file once, though the folder holds a link back to itself.
            expectEquals (DemoControl::findFilesBelow (folders.documents(), "*.mp3;*.wav").size(), 3);
            // Only the name is looked at, so these paths need not exist. The cut is at the first
            // hyphen: "Band-bass-di" gives "Band", not "Band-bass".
            expectEquals (DemoControl::getSongName (juce::File ("/x/Band-bass-di.mp3")), juce::String ("Band"));
            expectEquals (DemoControl::getSongName (juce::File ("/x/Band.wav")), juce::String ("Band"));
        }

        beginTest ("a song choice sends files, show and state request, and once more when it names a description");
        {
            DemoFolders folders;
            // Audio only, with no Band.xml beside it: the song is not in the preset list, so its
            // choice causes a single round of messages.
            writeFile (folders.documents().getChildFile ("Band-keys.wav"));
            BarFixture f;

            f.chooseSong ("Band");
            expect (f.pump(), "the choice's notifications are handled");
            // The order counts: the files are switched first, then the description is selected,
            // and the state is requested last.
            expectEquals (f.sentAddresses().joinIntoString (" "),
                          juce::StringArray { switchFiles, presetSelectAddress, userInfoRequest }.joinIntoString (" "));
            const auto sent = f.fixture.connection.getSent();
            // The file switch takes the bare song name while the description is selected by file
            // name, with ".xml" added.
            expectEquals (juce::String (sent[0].message.getArguments()[0].text), juce::String ("Band"));
            expectEquals (juce::String (sent[1].message.getArguments()[0].text), juce::String ("Band.xml"));
            expect (sent[0].target == juce::IPAddress ("127.0.0.1") && sent[0].port == 9110);
            // The box goes back to its prompt after a choice. A combo box does not notify when the
            // selected id is set again, so this is also what lets the same song be chosen twice.
            expectEquals (f.bar->getSongChooser().getText(), juce::String (DemoControl::chooseSongText));

            // Emptied so that the counts below belong to the second choice alone.
            f.fixture.connection.clearSent();
            f.chooseSong ("ZuduDi");
            // ZuduDi is in both lists. The song choice sends the first selection, and choosing the
            // description of the same name sends the second a little later.
            expect (waitUntil ([&] { return f.fixture.connection.count (presetSelectAddress) == 2; }),
                    "the description is chosen too");
            // Delivers whatever is still posted, so that the request after the second selection,
            // and any message too many, is in the list before it is compared.
            expect (f.pump(), "the choice's notifications are handled");
            // Five messages: the full round of three, then selection and request again. The second
            // round switches no files.
            expectEquals (f.sentAddresses().joinIntoString (" "),
                          juce::StringArray { switchFiles, presetSelectAddress, userInfoRequest, presetSelectAddress, userInfoRequest }
                              .joinIntoString (" "));
            for (auto& s : f.fixture.connection.withAddress (presetSelectAddress))
                expectEquals (juce::String (s.message.getArguments()[0].text), juce::String ("ZuduDi.xml"));
        }

        beginTest ("play clicks send stop then start for playback and convolver; the jump sends its seconds");
        {
            DemoFolders folders;
            BarFixture f;
            // triggerClick only posts the click, so its effect has to be waited for.
            f.bar->getPlayButton().triggerClick();
            // A click sends startPlayback and then startConvolver, so the count of the second
            // address tells that both are out.
            expect (waitUntil ([&] { return f.fixture.connection.count (startConvolver) == 1; }), "the first click is handled");
            expect (! f.bar->getPlaying() && ! f.bar->getPlayButton().getToggleState());
            f.bar->getPlayButton().triggerClick();
            expect (waitUntil ([&] { return f.fixture.connection.count (startConvolver) == 2; }), "the second click is handled");
            expect (f.bar->getPlaying() && f.bar->getPlayButton().getToggleState());

            juce::StringArray seen;
            // An OSC boolean has no data of its own: the type tag, 'T' or 'F', is the value.
            for (auto& s : f.fixture.connection.getSent())
                seen.add (juce::String (s.message.addressPattern()) + " " + (s.message.getArguments()[0].type == 'T' ? "T" : "F"));
            // Two clicks give four messages, off for both parts and then on for both, with
            // playback ahead of the convolver each time.
            expectEquals (seen.joinIntoString (", "),
                          juce::String (startPlayback) + " F, " + startConvolver + " F, " + startPlayback + " T, "
                              + startConvolver + " T");

            // A jump: a number, or 0 for anything else.
            for (auto [text, seconds] : { std::pair<const char*, float> { "12.5", 12.5f }, { "abc", 0.0f } })
            {
                // Emptied for each text so that exactly one jump is expected per round.
                f.fixture.connection.clearSent();
                f.bar->getJumpEditor().setText (text);
                // The handler is called directly instead of through a posted click, so the message
                // is already there when the next line reads it.
                f.bar->handleButtonClick (&f.bar->getJumpButton());
                const auto jumps = f.fixture.connection.withAddress (changePosition);
                // "12.5" goes out as 12.5. "abc" is still sent, as a jump to 0. The size is tested
                // first because the argument is read from the first element.
                expect (jumps.size() == 1 && std::abs (jumps[0].message.getArguments()[0].floatValue - seconds) < 1e-4, text);
            }
        }

        beginTest ("without a target, with a target port of 12000 or hidden, choices and clicks change only the bar");
        {
            DemoFolders folders;
            for (int c = 0; c < 3; ++c)
            {
                BarFixture f;
                if (c == 0)
                    f.fixture.connection.setTarget (juce::IPAddress(), 9110);
                else if (c == 1)
                    f.fixture.connection.setTarget (juce::IPAddress ("127.0.0.1"), 12000);
                else
                    f.bar->setVisible (false);

                // Both ways of sending are tried in each round, a song choice and a play click.
                f.chooseSong ("ZuduDi");
                f.bar->handleButtonClick (&f.bar->getPlayButton());
                // Posted messages are delivered before counting, so a late send would be noticed.
                expect (f.pump(), juce::String (c));
                expectEquals (f.fixture.connection.getSent().size(), (size_t) 0, juce::String (c));
                // The state starts as playing. In rounds 0 and 1 the click turns it off although
                // nothing can be sent; in round 2 the bar is hidden, the click is ignored and the
                // state stays on.
                expect (f.bar->getPlaying() == (c == 2), "the state follows a shown bar's click only");
            }
        }

        beginTest ("title, artist and credits from the mix; \" By \" still splits; the links open only web addresses");
        {
            DemoFolders folders;
            // The mix's Screeninfo text, and the two parts the bar should show for it.
            struct Case
            {
                const char* info;
                const char* title;
                const char* artist;
            };
            // The split is at "by" with a space on each side, in either case, and the word stays
            // with the artist. "Standby by Me" therefore gives "Standby" and "by Me", not a cut
            // inside the first word. Without such a word the whole text is the title and the
            // artist is empty.
            for (auto& c : { Case { "Zudu Di by The Band", "Zudu Di", "by The Band" },
                             Case { "Zudu Di By The Band", "Zudu Di", "By The Band" },
                             Case { "Just a title", "Just a title", "" },
                             Case { "Standby by Me", "Standby", "by Me" } })
            {
                BarFixture f;
                setUserAttribute (f.fixture.user, "Screeninfo", c.info);
                setUserAttribute (f.fixture.user, "Credits", "Played by us");
                // Not forced, yet it fills in the title, because this bar has not shown one so
                // far.
                f.bar->updateFromState (false);
                expectEquals (f.bar->getTitleLink().getButtonText(), juce::String (c.title), c.info);
                expectEquals (f.bar->getArtistLink().getButtonText(), juce::String (c.artist), c.info);
                // The credits may appear later than the title, so they are waited for while the
                // title is compared at once.
                expect (waitUntil ([&] { return f.bar->getCreditsLabel().getText() == "Played by us"; }), "the credits show");

                // Unforced refreshes keep the shown title; a forced one rereads it.
                setUserAttribute (f.fixture.user, "Screeninfo", "Other");
                f.bar->updateFromState (false);
                expectEquals (f.bar->getTitleLink().getButtonText(), juce::String (c.title));
                f.bar->updateFromState (true);
                expectEquals (f.bar->getTitleLink().getButtonText(), juce::String ("Other"));
            }

            // The link as the mix holds it, and the address the bar makes of it; empty means that
            // the link leads nowhere.
            struct LinkCase
            {
                const char* link;
                const char* target;
            };
            // The second link loses its leading space, gets a lower-case scheme, and has space,
            // quote and angle brackets written as %20, %22, %3C and %3E. In the third the two
            // UTF-8 bytes of the accented letter become %C3%A9, while the existing %41 is kept and
            // not encoded again as %2541. Refused are other schemes, an address without a host and
            // one with a user name before the host.
            for (auto& c : { LinkCase { "https://songs.example/zudu", "https://songs.example/zudu" },
                             LinkCase { " HTTP://songs.example/a b\"<x>", "http://songs.example/a%20b%22%3Cx%3E" },
                             LinkCase { "https://songs.example/caf\xc3\xa9%41?q=1", "https://songs.example/caf%C3%A9%41?q=1" },
                             LinkCase { "javascript:alert(1)", "" },
                             LinkCase { "file:///etc/passwd", "" },
                             LinkCase { "vornaapp:osc?/Vq/quit", "" },
                             LinkCase { "https://", "" },
                             LinkCase { "https://user@evil.example/", "" },
                             LinkCase { "ftp://songs.example/", "" } })
            {
                BarFixture f;
                // The recorder belongs to the whole block, so pages opened for the previous link
                // are dropped first.
                folders.opened.clear();
                // The literal holds UTF-8 bytes, so it has to be decoded explicitly; the plain
                // String constructor expects ASCII.
                setUserAttribute (f.fixture.user, "Screenlink", juce::String::fromUTF8 (c.link));
                f.bar->updateFromState (true);
                expectEquals (f.bar->getTitleLinkTarget(), juce::String (c.target), c.link);
                // Title and artist lead to the same target, which is why an accepted link is
                // expected twice in the record.
                f.bar->getTitleLink().triggerClick();
                f.bar->getArtistLink().triggerClick();
                // A web address opens twice; for the others the clicks' turn must have come and gone.
                const bool opens = juce::String (c.target).isNotEmpty();
                waitUntil ([&] { return ! opens || folders.opened.size() >= 2; });
                expect (f.pump(), c.link);
                expectEquals (folders.opened.joinIntoString (" "),
                              juce::String (c.target).isEmpty() ? juce::String() : juce::String (c.target) + " " + c.target,
                              c.link);
            }
        }

        beginTest ("item 777 asks about the upload instructions and opens them only on OK; nothing is sent");
        {
            DemoFolders folders;
            // This goes into the application's real settings object, so it is removed again at the
            // end of the block.
            getAppSettings()->setValue (DemoControl::uploadInstructionsAddressKey, "https://help.example/upload");
            for (bool ok : { false, true })
            {
                BarFixture f;
                juce::StringArray asked;
                // Takes the place of the question box and answers at once. It refers to the locals
                // of this round; the next round replaces it, and the destructor of the folders
                // clears the last one.
                DemoControl::setConfirmerForTesting ([&] (const juce::String& m) { asked.add (m); return ok; });
                auto& box = f.bar->getSongChooser();
                // An id can only be selected if an item has it. Every added item gets the next
                // number, so with one built-in song the first new item has id 2 and the last one
                // has exactly the id that is wanted.
                while (box.getNumItems() < DemoControl::uploadInstructionsItemId)
                    box.addItem ("Song " + juce::String (box.getNumItems() + 1), box.getNumItems() + 1);
                folders.opened.clear();
                box.setSelectedId (DemoControl::uploadInstructionsItemId, juce::sendNotificationSync);
                // After a refusal there is no page to wait for, so the condition holds at once and
                // the pump below gives a wrongly opened page its chance to appear.
                waitUntil ([&] { return ! ok || ! folders.opened.isEmpty(); });
                expect (f.pump(), "the choice's click is handled");
                // Asked exactly once, whatever the answer.
                expectEquals (asked.joinIntoString ("|"), juce::String (DemoControl::uploadQuestion));
                expectEquals (folders.opened.joinIntoString (" "), ok ? juce::String ("https://help.example/upload") : juce::String());
                expectEquals (f.fixture.connection.getSent().size(), (size_t) 0);
                expectEquals (box.getText(), juce::String (DemoControl::chooseSongText));
            }
            getAppSettings()->removeValue (DemoControl::uploadInstructionsAddressKey);
        }

        beginTest ("on the in-process demo unit: the bar shows what a client of the mix reads, and drives the player");
        runOnDemoUnit();
    }

    // Runs the real application with the engine in the same process. The bar is compared with what
    // a separate Python client gets for the same mix, then its clicks and a song choice are
    // followed to the engine's OSC server and its player.
    void runOnDemoUnit()
    {
        DemoFolders folders;
        // Declared after the folders, so the application closes before the search folders and the
        // page opener are reset.
        RunningApplication running;
        auto* started = running.getMain();
        expect (started != nullptr);
        // A failed expect is only recorded and the test goes on, so the null pointer needs its own
        // way out.
        if (started == nullptr)
            return;

        auto& main = *started;
        auto& connection = main.getConnection();
        connection.startDemoMode();
        // Connected is not enough: the mix must be bound and its 24 channel settings present
        // before the bar is used.
        expect (waitUntil ([&]
                {
                    auto* bound = main.getUser();
                    return connection.isConnected() && connection.isDemoMode() && bound != nullptr
                        && bound->getChannelSettingsList().size() == 24;
                }), "the demo's mix is bound");

        // The client runs alongside the steps below; its output is collected after the bar has
        // been refreshed.
        TestChildProcess peer;
        expect (peer.start (juce::StringArray { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/demo_info_peer.py", "9352", "9110", "50" }));

        main.setCurrentScreen (2);
        auto& bar = main.getDemoControl();
        // Showing also requires every parent to be visible, so this proves the change of screen as
        // well.
        expect (waitUntil ([&] { return bar.isShowing(); }), "the bar shows on the STAGE screen in demo mode");
        expect (waitUntil ([&] { return main.getUser()->getScreeninfo().isNotEmpty(); }), "the mix's song description arrives");
        // Forced, because an unforced refresh would keep a title that is already on the bar.
        bar.updateFromState (true);

        bool ended = false;
        const auto lines = juce::StringArray::fromLines (
            readChildOutputWithin (peer, "demo_info_peer.py", generousWaitMs, ended).trim());
        expect (ended, "the peer reads the song description and ends");
        // The last line is the JSON result; the lines before it serve only as the failure text. A
        // StringArray gives an empty string for an index out of range, so missing output fails the
        // checks below and does not crash.
        const auto result = juce::JSON::parse (lines[lines.size() - 1]);
        const auto info = result["Screeninfo"].toString();
        // The next comparison joins title and artist with a space, which gives back the original
        // text only if it was split in two.
        expect (info.containsIgnoreCase (" by "), lines.joinIntoString ("\n"));
        expectEquals (bar.getTitleLink().getButtonText() + " " + bar.getArtistLink().getButtonText(), info);
        expect (waitUntil ([&] { return bar.getCreditsLabel().getText() == result["Credits"].toString(); }),
                bar.getCreditsLabel().getText());

        // Both are filled inside the callback but used after it. If there is no engine they stay
        // null, and the check below reports that.
        std::unique_ptr<EngineMessageRecorder> recorder;
        VORNA_drumel_CPU* cpu = nullptr;
        BinauralMonitor::withExistingInstance ([&] (BinauralMonitor& engine)
        {
            recorder = std::make_unique<EngineMessageRecorder> (engine.getOscServer());
            // The cast also gives null for a processor of another kind, or for none at all.
            cpu = dynamic_cast<VORNA_drumel_CPU*> (engine.getConvolver() != nullptr ? engine.getConvolver()->getProcessor()
                                                                                  : nullptr);
        });
        expect (recorder != nullptr && cpu != nullptr);
        if (recorder != nullptr && cpu != nullptr)
        {
            // The bar starts as playing, so the player must be on too; otherwise the first click
            // would not be seen to stop it.
            expect (waitUntil ([&] { return cpu->isPlaybackOn(); }), "the demo plays");
            bar.getPlayButton().triggerClick();
            expect (waitUntil ([&] { return ! cpu->isPlaybackOn(); }), "the first click stops the song");
            bar.getPlayButton().triggerClick();
            expect (waitUntil ([&] { return cpu->isPlaybackOn(); }), "the second starts it again");

            auto& songs = bar.getSongChooser();
            // Id 1 is the built-in song, which also has a description and so causes two
            // selections.
            songs.setSelectedId (1, juce::sendNotificationSync);
            // The sender folds a repeated state request still queued into one.
            const bool chosen = waitUntil ([&] { return recorder->withAddress (presetSelectAddress).size() >= 2
                                                        && ! recorder->withAddress (userInfoRequest).empty(); });
            expect (chosen, recorder->getAddressesAmong ({ switchFiles, presetSelectAddress, userInfoRequest }).joinIntoString (" "));
            const auto files = recorder->withAddress (switchFiles);
            expect (! files.empty() && juce::String (files[0].getArguments()[0].text) == "ZuduDi",
                    files.empty() ? juce::String ("no song switch") : juce::String (files[0].getArguments()[0].text));
            juce::StringArray pairs;
            // Collected by address, not by time. The expected text therefore has both playback
            // values first and then both convolver values, unlike the order in which the clicks
            // sent them.
            for (auto* address : { startPlayback, startConvolver })
                for (auto& m : recorder->withAddress (address))
                    pairs.add (juce::String (address) + (m.getArguments()[0].type == 'T' ? " T" : " F"));
            expectEquals (pairs.joinIntoString (", "), juce::String (startPlayback) + " F, " + startPlayback + " T, "
                                                           + startConvolver + " F, " + startConvolver + " T");
            // Playing alone would be true of the earlier song as well; the 18 tracks show that the
            // choice was loaded.
            expect (waitUntil ([&] { return cpu->isPlaybackOn() && cpu->getNumberOfTracks() == 18; }),
                    "the chosen song plays");
        }

        // The recorder was attached to the engine's server, so it is released while the
        // application still runs.
        recorder.reset();
    }
};

// Constructing a UnitTest adds it to JUCE's list of tests, so this object is all that is needed to
// have it run.
static DemoControlTests demoControlTests;
