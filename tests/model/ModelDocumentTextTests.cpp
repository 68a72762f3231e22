/*
 * Checks that the mix model writes the same XML text by two routes. One writes straight to a
 * stream through XmlTextWriter; the other builds a juce::XmlElement tree and lets the framework
 * turn it into text, which counts as the expected result. Both put their content under a root
 * named "Show" and are compared as whole strings, indented and on one line. The tests go from
 * complete user lists down to segments of channels and single channel elements, at a range of
 * detail levels.
 */
#include "MixTestSupport.h"
#include "TestHelpers.h"
#include "UserListTestSupport.h"
#include "messaging/UntrustedXml.h"
#include "messaging/XmlTextWriter.h"
#include "model/RscUserList.h"

#include <functional>
#include <vector>

namespace
{
    using Format = juce::XmlElement::TextFormat;

    // Holds an ampersand, quotes, angle brackets, a two-byte character and a line break, which the
    // two routes must escape alike. The explicit UTF-8 pointer is needed because juce::String
    // expects plain ASCII from an ordinary literal.
    const juce::String awkwardName = juce::String (juce::CharPointer_UTF8 ("K&y \"<s>\" \xc3\xa9\n"));

    // The text the writer gives for what write puts under the open root "Show".
    juce::String writtenText (const Format& format, const std::function<void (XmlTextWriter&)>& write)
    {
        // The text is read from memory after the root and the document have been closed, so it
        // includes whatever those two calls write.
        juce::MemoryOutputStream out;
        XmlTextWriter writer (out, format);
        writer.beginDocument();
        writer.startElement ("Show");
        write (writer);
        writer.endElement();
        writer.endDocument();
        return out.toUTF8();
    }

    // A format without newline characters is the framework's mark for single-line output. In that
    // case the format is made from the root itself, so it can depend on the tree's content.
    juce::String frameworkTreeText (const juce::XmlElement& root, const Format& format)
    {
        return root.toString (format.newLineChars == nullptr ? makeSingleLineFormat (root) : format);
    }

    const std::vector<std::pair<const char*, Format>>& documentFormats()
    {
        static const std::vector<std::pair<const char*, Format>> f { { "indented", Format() },
                                                                     { "one line", Format().singleLine() } };
        return f;
    }

    // Channels that carry every optional attribute in some way.
    void varyChannels (RscUser& user)
    {
        // Channels 1 to 8 must exist before this runs, because channelOf dereferences the
        // looked-up pointer without a check. The callers therefore use addNamedChannels first,
        // with 8 or 24 channels.
        auto& list = user.getChannelSettingsList();
        channelOf (user, 1).setChannelName (awkwardName);
        channelOf (user, 1).setIcon ("inst_Flute");
        channelOf (user, 2).setHide (25);
        channelOf (user, 2).setPhaseInvert (true);
        channelOf (user, 3).setTone (0.25f);
        channelOf (user, 3).setHrtfStereoMix (0.5f);
        channelOf (user, 3).setStereoPanMode (true);
        channelOf (user, 4).setElevation (-15.0f);
        channelOf (user, 4).setAzimuth (33.0f);
        channelOf (user, 5).setLinkedStereoChannel (true, 6, &list);
        channelOf (user, 6).setGroup (2);
        channelOf (user, 6).setChannelGainDb (-12.34f);
        channelOf (user, 7).setMuteFlag (true);
        channelOf (user, 8).setSoloFlag (true);
    }

    // A list of one user on outputs 1 and 2 with n varied channels.
    RscUser& addVariedUser (RscUserList& list, int n)
    {
        // Expects an empty list, since user 0 is taken to be the one just created. The returned
        // reference points into the list, so the list must outlive its use.
        list.getOrCreateUserForOutputs ("Keys", 1, 2);
        auto* user = list.getUser (0);
        addNamedChannels (*user, n);
        varyChannels (*user);
        return *user;
    }

    // A named way to fill a new list. The test calls fill again for each combination, so it must
    // give the same content every time.
    struct ListCase
    {
        const char* what;
        std::function<void (RscUserList&)> fill;
    };

    std::vector<ListCase> listCases()
    {
        return {
            { "an empty list", [] (RscUserList&) {} },
            { "every section", [] (RscUserList& list) { fillEverySection (list); } },
            { "three mixes of varied channels, groups beyond 16, user EQ, orientation",
              [] (RscUserList& list)
              {
                  list.setChannelAndMixCount (8, 3);
                  for (auto* user : list)
                  {
                      addNamedChannels (*user, 8);
                      varyChannels (*user);
                  }

                  auto* user = list.getUserForMix (2);
                  user->setName (awkwardName, false, true);
                  // The maximum is raised to 20 before 18 groups are requested, so the request
                  // fits under it.
                  user->setMaxGroups (20);
                  user->setNumberOfGroups (18, false);
                  user->setGroupName (17, "Brass & <Winds>");
                  user->setUserFilterBand (1, "HighShelf", 3000.0f, 0.7f, 3.0f, 3, 1.0f, 1.1f);
                  user->setTrackerOrientation (0.5f, 0.5f, -0.5f, 0.5f);
                  list.setChannelFilterBand (2, 3, "HighShelf", 3000.0f, 0.7f, 3.0f, 2, 36.5f, 345.68f);
                  list.setInputMapEntry (5, 12, 8);
                  list.setOutputMapEntry (1, 7, 3);
                  list.addRecallSafeSetting ("Gain \"&\" <Mute>");
                  list.takeSnapshot ("Verse", -1, false);
                  list.takeSnapshot ("Chorus", -1, true);
              } },
            { "channels out of display order, one unplaced",
              [] (RscUserList& list)
              {
                  list.getOrCreateUserForOutputs ("Keys", 1, 2);
                  auto* user = list.getUser (0);
                  addNamedChannels (*user, 6);
                  // Channels 2 and 3 share position 1 and channel 5 has -1, no position. Unlike
                  // addNamedChannels, this case does not call sortByIndex afterwards, so the
                  // writers meet positions that differ from the input order.
                  const int indexes[] { 3, 1, 1, 0, -1, 2 };
                  for (int i = 0; i < 6; ++i)
                      channelOf (*user, i + 1).setIndex (indexes[i]);
              } },
            { "two users on one output",
              [] (RscUserList& list)
              {
                  list.getOrCreateUserForOutputs ("Keys", 1, 2);
                  list.getOrCreateUserForOutputs ("Drums", 3, 4);
                  list.getOrCreateUserForOutputs ("Bass", 5, 6);
                  for (auto* user : list)
                      addNamedChannels (*user, 3);
                  // Moves the second user onto the outputs the first one already has. The changed
                  // channel name makes the two users' content differ, so a mix-up between them
                  // would show in the text.
                  list.getUser (1)->setOutputChannels (1, 2);
                  channelOf (*list.getUser (1), 2).setChannelName ("Only in Drums");
              } },
        };
    }
}

class ModelDocumentTextTests : public juce::UnitTest
{
public:
    ModelDocumentTextTests() : juce::UnitTest ("Mix model document text", "model") {}

    void runTest() override
    {
        beginTest ("a user list's text is the framework's text of its tree, at every detail level");
        {
            for (const auto& c : listCases())
            {
                for (const int level : { 1, 5, 40, 50, 75, 100, 200, 1000 })
                {
                    for (const bool snapshotsChanged : { true, false })
                    {
                        // The unchanged state is tried at level 50 alone, which gives nine
                        // combinations of level and state for a case, each in two formats.
                        if (! snapshotsChanged && level != 50)
                            continue;

                        for (const auto& [formatName, format] : documentFormats())
                        {
                            // A new list for each format, because writing fills a cache that would
                            // otherwise carry over into the next comparison.
                            RscUserList list;
                            c.fill (list);
                            // Called for its side effect of clearing the flag; the returned value
                            // is not needed.
                            if (! snapshotsChanged)
                                list.getAndClearSnapshotsChanged();

                            // The text first, while the hash cache is empty; the tree's write then fills it.
                            const auto written = writtenText (format, [&] (XmlTextWriter& w) { list.writeXmlText (w, level); });
                            // Must be read before the tree is written. Taken later, it could show
                            // the value the tree writer stored instead of the one left by the text
                            // writer.
                            const auto textHash = list.getChannelFiltersXmlHash (-1);

                            juce::XmlElement root ("Show");
                            list.writeToXml (&root, level);
                            const auto expected = frameworkTreeText (root, format);

                            const auto what = juce::String (c.what) + ", level " + juce::String (level)
                                              + (snapshotsChanged ? "" : ", snapshots unchanged") + ", " + formatName;
                            expectEquals (written, expected, what);
                            expectEquals (textHash, list.getChannelFiltersXmlHash (-1), what + ": the channel EQ hash");
                        }
                    }
                }
            }
        }

        beginTest ("a user's segments and a channel list's segments, also one with more channels than room");
        {
            RscUserList list;
            auto* user = &addVariedUser (list, 24);

            // The ranges include ones that do not start at a multiple of 8, one that ends at the
            // last of the 24 channels and one, 20 to 40, that runs past them.
            struct Segment { int start, end; };
            for (const auto s : { Segment { -1, -1 }, Segment { 0, 8 }, Segment { 1, 9 }, Segment { 9, 17 }, Segment { 16, 24 }, Segment { 20, 40 } })
            {
                for (const int level : { 5, 75, 100, 200 })
                {
                    const auto what = "segment " + juce::String (s.start) + ".." + juce::String (s.end) + ", level " + juce::String (level);

                    expectSameText ([&] (juce::XmlElement& p) { user->writeToXml (&p, level, s.start, s.end); },
                                    [&] (XmlTextWriter& w) { user->writeXmlText (w, level, s.start, s.end); }, "user, " + what);
                    expectSameText ([&] (juce::XmlElement& p) { user->getChannelSettingsList().writeToXml (&p, level, s.start, s.end); },
                                    [&] (XmlTextWriter& w) { user->getChannelSettingsList().writeXmlText (w, level, s.start, s.end); },
                                    "channel list, " + what);
                }
            }

            // Equal display positions crowd a segment: the tree writer's own rule decides.
            for (const int number : { 12, 13 })
                channelOf (*user, number).setIndex (2);

            // Channels 3, 12 and 13 now share position 2, so six channels hold positions 0 to 3.
            // Both writers must agree on which of them a segment of four contains.
            expectSameText ([&] (juce::XmlElement& p) { user->getChannelSettingsList().writeToXml (&p, 100, 0, 4); },
                            [&] (XmlTextWriter& w) { user->getChannelSettingsList().writeXmlText (w, 100, 0, 4); },
                            "a crowded segment");
        }

        beginTest ("a channel's element alone, at every level");
        {
            RscUserList list;
            auto* user = &addVariedUser (list, 8);

            for (int number = 1; number <= 8; ++number)
            {
                // 49 and 50, like 999 and 1000, are neighbouring levels, so a step that one writer
                // takes a level earlier than the other would show up here.
                for (const int level : { 1, 49, 50, 200, 999, 1000 })
                {
                    expectSameText ([&] (juce::XmlElement& p) { channelOf (*user, number).writeToXml (&p, level, -1); },
                                    [&] (XmlTextWriter& w) { channelOf (*user, number).writeXmlText (w, level); },
                                    "channel " + juce::String (number) + ", level " + juce::String (level));
                }
            }
        }
    }

private:
    // The tree writer into an empty "Show" and the text writer under an open one, in both formats.
    void expectSameText (const std::function<void (juce::XmlElement&)>& writeTree,
                         const std::function<void (XmlTextWriter&)>& writeText, const juce::String& what)
    {
        // The tree is built once, but writeText runs once per format. A callback passed in must
        // therefore produce the same content when it is called again.
        juce::XmlElement root ("Show");
        writeTree (root);

        for (const auto& [formatName, format] : documentFormats())
            expectEquals (writtenText (format, writeText), frameworkTreeText (root, format), what + ", " + formatName);
    }
};

static ModelDocumentTextTests modelDocumentTextTests;
