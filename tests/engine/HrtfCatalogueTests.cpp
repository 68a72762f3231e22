/*
 * Tests the catalogue that hands out panning and head-related filters by string key. The blocks go
 * from what a fresh catalogue holds, through the rule that turns user mode, channel mode and the
 * own-choice flag into a key, to the lookup that applies this rule to a user and a channel. The
 * last ones cover the rounding of the sample rate and the DAFF files that a folder adds. Each
 * block that needs a catalogue builds its own, so a changed rate or an added file cannot leak into
 * the next.
 */
#include "DAFFTestData.h"
#include "TestHelpers.h"
#include "engine/BinauralFilter.h"
#include "engine/HrtfCatalogue.h"
#include "engine/VornaAnalyticHRTF.h"
#include "engine/VornaStereoPanning.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettings.h"

class HrtfCatalogueTests : public juce::UnitTest
{
public:
    HrtfCatalogueTests() : juce::UnitTest ("HrtfCatalogue", "engine") {}

    void runTest() override
    {
        // Shared by the blocks that want the built-in filters alone: with nothing to find in this
        // folder, the count does not depend on the machine.
        ScopedTempFolder emptyFolder;

        beginTest ("eleven filters under their keys, in the two lists with their display names");
        {
            HrtfCatalogue catalogue (emptyFolder.get());

            // One built-in data set, four stereo laws and six head models: 1 + 4 + 6 = 11.
            expectEquals (catalogue.getFilterNames().size(), 11);

            // A dynamic_cast of null gives null, so a missing key and a filter of the wrong class
            // both fail the expectation instead of crashing.
            auto* binaural = dynamic_cast<BinauralFilter*> (catalogue.getFilter ("BINAURAL"));
            expect (binaural != nullptr && binaural->isLoaded(), "BINAURAL is the built-in data set");
            expect (dynamic_cast<VornaStereoPanningK1*> (catalogue.getFilter ("STEREO")) != nullptr);
            expect (dynamic_cast<VornaStereoPanningK2*> (catalogue.getFilter ("STEREOK2")) != nullptr);
            expect (dynamic_cast<VornaStereoPanningD1*> (catalogue.getFilter ("STEREOD1")) != nullptr);
            expect (dynamic_cast<VornaStereoPanningD2*> (catalogue.getFilter ("STEREOD2")) != nullptr);

            // Key, ear spacing in metres and equaliser state. The number in the key is the spacing
            // in millimetres, so STEREOK3-230 must give 0.23; only the "-flat" model has the
            // equaliser off, at the same spacing as its neighbour.
            const std::tuple<const char*, float, bool> headModels[] {
                { "STEREOK3-185-flat", 0.185f, false }, { "STEREOK3-185", 0.185f, true }, { "STEREOK3-200", 0.2f, true },
                { "STEREOK3-230", 0.23f, true },        { "STEREOK3-250", 0.25f, true },  { "STEREOK3-300", 0.3f, true },
            };
            for (const auto& [key, spacing, eq] : headModels)
            {
                auto* model = dynamic_cast<VornaAnalyticHRTF*> (catalogue.getFilter (key));
                expect (model != nullptr, key);
                // A failed expect only records the failure and the test runs on, so the pointer
                // needs its own guard.
                if (model != nullptr)
                {
                    expectEquals (model->getEarSpacing(), spacing, key);
                    expect (model->isEqEnabled() == eq, key);
                }
            }

            for (const auto& name : catalogue.getFilterNames())
                expect (catalogue.getFilter (name)->isLoaded(), name);

            // The plain lookup gives null for an unknown key; the fallback to STEREO belongs to
            // getFilterFor, tested further down.
            expect (catalogue.getFilter ("binaural") == nullptr, "the filter names are case-sensitive");

            // The six head models stand in both lists, so the sizes overlap: 10 stereo entries + 7
            // HRTF entries - 6 shared = the 11 filters.
            const auto stereo = catalogue.getStereoLawList();
            const juce::StringArray stereoKeys { "STEREO", "STEREOK2", "STEREOD1", "STEREOD2", "STEREOK3-185-flat", "STEREOK3-185",
                                                 "STEREOK3-200", "STEREOK3-230", "STEREOK3-250", "STEREOK3-300" };
            const juce::StringArray stereoNames { "VORNA1", "VORNA2", "DiGiCo_Type1", "DiGiCo_Type2", "ORTF_185mm_flat", "ORTF_185mm",
                                                  "ORTF_200mm", "ORTF_230mm", "ORTF_250mm", "ORTF_300mm" };
            // Comparing whole arrays also pins the order of the entries; the joined text shows the
            // actual list when it differs.
            expect (stereo.getAllKeys() == stereoKeys, stereo.getAllKeys().joinIntoString (","));
            expect (stereo.getAllValues() == stereoNames, stereo.getAllValues().joinIntoString (","));

            const auto hrtfs = catalogue.getHrtfList();
            const juce::StringArray hrtfKeys { "BINAURAL", "STEREOK3-185-flat", "STEREOK3-185", "STEREOK3-200",
                                               "STEREOK3-230", "STEREOK3-250", "STEREOK3-300" };
            expect (hrtfs.getAllKeys() == hrtfKeys, hrtfs.getAllKeys().joinIntoString (","));
            expectEquals (hrtfs["BINAURAL"], juce::String ("VORNA"));
            // The lists are more lenient than the filter map: this spelling finds a display name
            // here, while getFilter returned null for it above.
            expectEquals (hrtfs["binaural"], juce::String ("VORNA"), "the lists look keys up ignoring case");
            expectEquals (hrtfs["STEREOK3-300"], juce::String ("ORTF_300mm"));
        }

        beginTest ("the filter name by mode and choice");
        {
            struct Case
            {
                int userMode, channelMode;
                bool own;
                const char* expected;
            };

            // With user mode 4 the channel mode makes the difference: channel mode 1 gives STEREO,
            // 2 the user's stereo type, 3 and 4 the user's binaural type. Without the own flag the
            // defaults STEREO and BINAURAL take the place of the user's types. Modes outside 1 to
            // 4, such as 0, 5 and -1, end at STEREO.
            const Case cases[] {
                { 1, 4, false, "STEREO" },   { 1, 4, true, "STEREO" },    { 2, 4, false, "STEREO" },
                { 2, 4, true, "STEREOD2" },  { 3, 4, false, "BINAURAL" }, { 3, 4, true, "MyHrtf" },
                { 4, 4, false, "BINAURAL" }, { 4, 4, true, "MyHrtf" },    { 4, 2, true, "STEREOD2" },
                { 4, 1, true, "STEREO" },    { 0, 4, true, "STEREO" },    { 5, 5, true, "STEREO" },
                { 4, 3, true, "MyHrtf" },    { -1, 4, false, "STEREO" },
            };

            for (const auto& c : cases)
                expectEquals (HrtfCatalogue::getFilterNameFor (c.userMode, c.channelMode, c.own, "STEREOD2", "MyHrtf"),
                              juce::String (c.expected),
                              juce::String (c.userMode) + "/" + juce::String (c.channelMode) + (c.own ? " own" : ""));
        }

        beginTest ("a channel's filter from the user's choices; an unknown name falls back to STEREO");
        {
            // The comparisons below are between pointers, so they also require the catalogue to
            // return the same filter object at each lookup rather than a new one.
            HrtfCatalogue catalogue (emptyFolder.get());
            RscUser user;
            RscUsersChannelSettings channel;
            user.setStereoType ("STEREOD1");
            user.setBinauralType ("STEREOK3-230");

            channel.setChannelMode (2);
            expect (catalogue.getFilterFor (user, channel, 4, true) == catalogue.getFilter ("STEREOD1"), "mode 4, channel mode 2");
            expect (catalogue.getFilterFor (user, channel, 4, false) == catalogue.getFilter ("STEREO"));
            expect (catalogue.getFilterFor (user, channel, 1, true) == catalogue.getFilter ("STEREO"), "mode 1 is always STEREO");

            // Only the channel changes here: user mode 4 without an own choice gave STEREO under
            // channel mode 2 and gives BINAURAL under 4.
            channel.setChannelMode (4);
            expect (catalogue.getFilterFor (user, channel, 3, true) == catalogue.getFilter ("STEREOK3-230"));
            expect (catalogue.getFilterFor (user, channel, 4, false) == catalogue.getFilter ("BINAURAL"));

            // Captured from here on, so that the error line can come only from the failing lookup
            // below.
            LogCapture log;
            // A user's stored type is free text and may match no key. The caller still gets a
            // usable filter, never null in this case, and the log names the key that failed.
            user.setBinauralType ("binaural");
            expect (catalogue.getFilterFor (user, channel, 4, true) == catalogue.getFilter ("STEREO"),
                    "keys are case-sensitive: the raised cosine stands in");
            expect (log.getLines().contains ("ERROR: HRTF not found: binaural"));
        }

        beginTest ("the sample rate is 44 or 48 kHz");
        {
            HrtfCatalogue catalogue (emptyFolder.get());
            expectEquals (catalogue.getSampleRateKHz(), 48);

            // Other rates go to the nearer of the two, and the midpoint goes up: 45 becomes 44, 46
            // becomes 48. Values far outside, such as 0 or 192, end at the closer limit.
            const std::pair<int, int> rates[] { { 44, 44 }, { 48, 48 }, { 96, 48 }, { 32, 44 }, { 45, 44 }, { 46, 48 }, { 0, 44 }, { 192, 48 } };
            for (const auto& [given, expected] : rates)
            {
                catalogue.setSampleRateKHz (given);
                expectEquals (catalogue.getSampleRateKHz(), expected, juce::String (given));
            }
        }

        beginTest ("further DAFF files: loadable ones are added, an existing key keeps its filter");
        {
            ScopedTempFolder folder;
            const auto sub = folder.get().getChildFile ("Sets");
            expect (sub.createDirectory());

            // One file lies in the folder itself and three in a subfolder, so the search has to
            // descend. The key is the file name without its extension, which makes this one
            // collide with a built-in key.
            const auto stereo = folder.get().getChildFile ("STEREO.daff");
            const auto extra = sub.getChildFile ("Extra.daff");
            const auto mono = sub.getChildFile ("Mono.daff");
            const auto magnitudes = sub.getChildFile ("Magnitudes.daff");
            expect (DAFFTestData::writeTo (stereo, DAFFWriter::write (DAFFTestData::makeImpulseResponses())));
            expect (DAFFTestData::writeTo (extra, DAFFWriter::write (DAFFTestData::makeImpulseResponses (1, 64))));
            // The last argument makes a data set of one channel, which is refused because a filter
            // needs two, one for each ear.
            expect (DAFFTestData::writeTo (mono, DAFFWriter::write (DAFFTestData::makeImpulseResponses (0, 8, 1))));
            expect (DAFFTestData::writeTo (magnitudes, DAFFWriter::write (DAFFTestData::makeSpectra (1))));
            expect (sub.getChildFile ("notes.txt").replaceWithText ("not a data set"));

            LogCapture log;
            // The folder is searched during construction, so the log capture must already exist at
            // this point.
            HrtfCatalogue catalogue (folder.get());

            // Counts the files found, not those accepted: four DAFF files, with notes.txt left
            // out.
            expectEquals (log.countContaining ("INFO: Found 4 more HRTFs"), 1);
            // The line is logged even though the existing filter keeps the key. Built-in filters
            // do not log it, or the other STEREO keys would raise the count.
            expectEquals (log.countContaining ("Adding HRTF: STEREO"), 1);
            expectEquals (log.countContaining ("Adding HRTF: Extra"), 1);
            expectEquals (log.countContaining ("Adding HRTF: Mono"), 0);
            expectEquals (log.countContaining ("hat keine 2 Kanaele (1)."), 1);
            expectEquals (log.countContaining ("ist keine Impulsantwort und kein DFT Spektrum"), 1);

            // 11 built-in filters + Extra = 12; STEREO collides, Mono and Magnitudes are refused.
            expectEquals (catalogue.getFilterNames().size(), 12);
            expect (dynamic_cast<VornaStereoPanningK1*> (catalogue.getFilter ("STEREO")) != nullptr,
                    "a file named STEREO does not replace the stereo law");
            expect (dynamic_cast<BinauralFilter*> (catalogue.getFilter ("Extra")) != nullptr);
            expect (catalogue.getFilter ("Mono") == nullptr);
            expect (catalogue.getFilter ("Magnitudes") == nullptr);
            expect (! catalogue.getHrtfList().containsKey ("Extra"), "files enter the map only, not the lists");
        }

        beginTest ("no further files beside a plain executable without an HRTF folder");
        {
            LogCapture log;
            // Without an argument the catalogue picks the folder to search itself, so this block
            // relies on no HRTF folder lying beside the test executable.
            HrtfCatalogue catalogue;
            expectEquals (catalogue.getFilterNames().size(), 11);
            expectEquals (log.countContaining ("more HRTFs"), 0);
        }
    }
};

// Constructing the object registers the test with JUCE's list of unit tests, from which a runner
// picks it up.
static HrtfCatalogueTests hrtfCatalogueTests;
