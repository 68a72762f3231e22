/*
 * Checks how one channel's settings travel to and from an XML element and which words hold a field
 * back while reading. Channels are filled through their setters, written under a list element or
 * loaded from literal XML, and then compared through getters, public position fields and captured
 * log lines. The level passed to the writer decides which attributes appear, while the reader
 * takes a list of exclusion words and an optional user list. The test class has no data members,
 * so its groups share nothing and could run in another order. The paste test joins both sides by
 * feeding the word list built for a message back into the reader.
 */
#include "ModelTestSupport.h"
#include "messaging/ControlMessages.h"
#include "model/RscUserList.h"
#include "model/RscUsersChannelSettings.h"

#include <cmath>

namespace
{
    // A channel with every field away from its default.
    void makeRichChannel (RscUsersChannelSettings& c)
    {
        // Several checks rest on these exact numbers, so a change here has to be carried through
        // the tests. For example, the width 24.5 is expected as WidthOffset 12.25, and the gain
        // -12.34 has just the two decimals that survive writing.
        c.setInputChannel (7);
        c.setIndex (3);
        c.setChannelName ("Lead Vox");
        c.setIcon ("inst_singer");
        c.setColour ("ff248265");
        c.setLinkedStereoChannel (true, 8, nullptr);
        c.setChannelMode (3);
        c.setAzimuth (-37.0f);
        c.setElevation (12.0f);
        c.setWidth (24.5f, false);
        c.setChannelGainDb (-12.34f);
        c.setMuteFlag (true);
        c.setPhaseInvert (true);
        c.setTone (-0.25f);
        c.setHrtfStereoMix (0.5f);
        c.setHide (25);
        c.setGroup (4);
        c.setStereoPanMode (true);
    }

    // Works on the printed text, not on the element's attribute list, so it tests what a file
    // would really contain. Attributes of child elements would be listed too, as they stand in the
    // same text; the elements passed here have no children.
    juce::StringArray attributeNamesInText (const juce::XmlElement& e)
    {
        // The attribute names in the order in which they stand in the element's text.
        const auto text = e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        juce::StringArray names;
        // Drops the tag name. From <C A="1" B="2"/> this leaves A="1" B="2"/>, and an element
        // without attributes leaves nothing that the loop would match.
        auto rest = text.fromFirstOccurrenceOf (" ", false, false);

        while (rest.contains ("=\""))
        {
            names.add (rest.upToFirstOccurrenceOf ("=\"", false, false).trim());
            // Steps over the opening quote and then past the closing one, so a value is never
            // taken for a name. After A="1" the rest starts with a blank before B, which the trim
            // above removes in the next round. Quotes inside a value are escaped in the text and
            // cannot end it early.
            rest = rest.fromFirstOccurrenceOf ("=\"", false, false).fromFirstOccurrenceOf ("\"", false, false);
        }

        return names;
    }

    // The caller owns the tree, and raw child pointers taken from it are valid only while the
    // returned pointer lives. Text that is not well formed gives null, so the literals in these
    // tests have to be correct XML.
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
    {
        return juce::parseXML (text);
    }

    // Builds the exclusion list for the reader. Passing {} to the reader instead means that no
    // field is held back.
    LockedStringArray words (std::initializer_list<const char*> list)
    {
        LockedStringArray result;
        for (auto* w : list)
            result.add (w);
        return result;
    }
}

// The "ChannelSettings" element: detail levels, attribute order, exclusions, the remote
// data rule, stereo pairs read from XML, and bad input.
class ChannelSettingsXmlTests : public juce::UnitTest
{
public:
    // The second argument is the category, by which a JUCE runner can select a group of tests.
    ChannelSettingsXmlTests() : juce::UnitTest ("Channel settings XML", "model") {}

    void runTest() override
    {
        testRoundTrips();
        testWriting();
        testReading();
        testExclusions();
        testRemoteData();
        testStereoPairsFromXml();
        testBadInput();
        testPaste();
    }

private:
    // Writes the rich channel at each level, reads the element into a new channel and compares
    // field by field. A field whose attribute is not written at that level has to come back with
    // the value of an untouched channel.
    void testRoundTrips()
    {
        for (int level : { 1, 5, 50, 75, 100, 200, 1000 })
        {
            beginTest ("written at level " + juce::String (level) + " and read back");

            RscUsersChannelSettings source;
            makeRichChannel (source);
            juce::XmlElement parent ("ChannelSettingsList");
            // The -1 names no position, so the writer looks for a child by input channel. The list
            // is empty here, and a new child is added.
            source.writeToXml (&parent, level, -1);

            RscUsersChannelSettings read;
            read.setInputChannel (7);
            // Has to exist before the load, since the messages counted further down are logged
            // while reading.
            LogCapture log;
            read.loadFromXml (parent.getFirstChildElement(), {}, nullptr);

            // Two thresholds decide the expectations. Levels 1 and 5 lie below 50 and lose the
            // naming fields; 50, 75, 100 and 200 carry them; 1000 carries them too but swaps Theta
            // and Phi for AZI and ELE.
            const bool naming = level >= 50;
            const bool direction = level >= 1000;
            const RscUsersChannelSettings fresh;

            expectEquals (read.getInputChannel(), 7);
            expectEquals (read.getIndex(), naming ? 3 : fresh.getIndex());
            expectEquals (read.getChannelName(), naming ? juce::String ("Lead Vox") : fresh.getChannelName());
            expectEquals (read.getIcon(), naming ? juce::String ("inst_singer") : fresh.getIcon());
            expectEquals (read.getColour(), naming ? juce::String ("ff248265") : fresh.getColour());
            expectEquals (read.getLinkedStereoChannel(), naming ? 8 : -1);
            expectEquals (read.getGroup(), naming ? 4 : 0);

            expectEquals (read.getHide(), 25);
            expect (read.getStereoPanMode() && read.getPhaseInvert() && read.isMuted());
            expect (read.isSolo() == source.isSolo());
            expectWithinAbsoluteError (read.getTone(), -0.25f, 1e-6f);
            expectWithinAbsoluteError (read.getHrtfStereoMix(), 0.5f, 1e-6f);
            expectEquals (read.getChannelMode(), 3);
            // The tolerances follow the written precision: half of the last digit is 0.005 for
            // values with two decimals, such as the gain and the width offset, and 0.000005 for R,
            // Theta and Phi with five.
            expectWithinAbsoluteError (read.getChannelGainDb(), -12.34f, 0.005f);
            expectWithinAbsoluteError (read.WidthOffset, source.WidthOffset, 0.005f);
            expectWithinAbsoluteError (read.R, source.R, 5e-6f);

            if (direction)
            {
                // AZI and ELE are written for comparison only; the reader does not know them.
                expectEquals (read.Theta, fresh.Theta);
                expectEquals (read.Phi, fresh.Phi);
                expectEquals (log.countContaining ("DEBUG: Unknown Attribute: AZI"), 1);
                expectEquals (log.countContaining ("DEBUG: Unknown Attribute: ELE"), 1);
            }
            else
            {
                expectWithinAbsoluteError (read.Theta, source.Theta, 5e-6f);
                expectWithinAbsoluteError (read.Phi, source.Phi, 5e-6f);
                expectEquals (log.countContaining ("Unknown Attribute"), 0);
                // The derived angles are compared only where the stereo link was read as well. At
                // levels 1 and 5 the read channel has partner -1 while the source has 8, so the
                // two are not in the same state even though their polar fields agree.
                if (naming)
                {
                    expectWithinAbsoluteError (read.getAzimuth(), source.getAzimuth(), 0.01f);
                    expectWithinAbsoluteError (read.getElevation(), source.getElevation(), 0.01f);
                    expectWithinAbsoluteError (read.getWidth(), source.getWidth(), 0.01f);
                }
            }

            // A second writing of the read channel into the same element changes nothing.
            const auto before = parent.toString();
            // Uses a second list with the same tag name, so the whole text of both lists can be
            // compared. Level 1000 is left out because Theta and Phi were not read there, and AZI
            // and ELE would be written from default angles.
            juce::XmlElement second ("ChannelSettingsList");
            read.writeToXml (&second, level, -1);
            if (naming && ! direction)
                expectEquals (second.toString(), before);
        }
    }

    // Covers the writer alone: order and number format, attributes that depend on a value or a
    // level, and the choice of the element to write into.
    void testWriting()
    {
        beginTest ("attribute order of a new element");
        {
            RscUsersChannelSettings c;
            makeRichChannel (c);
            juce::XmlElement parent ("ChannelSettingsList");
            auto* e = c.writeToXml (&parent, 100, -1);

            // The rich channel differs from the defaults in Hide, SPan, PhaseInvert, Tone and
            // chHRTFMix, so these conditional attributes show up and their places can be checked.
            // The joined names are the failure message, which shows the order that was found.
            expect (attributeNamesInText (*e) == juce::StringArray { "InputChannel", "Index", "Name", "Icon", "Color", "Visible",
                                                                    "LinkedStereoChannel", "Hide", "SPan", "PhaseInvert", "Tone",
                                                                    "chHRTFMix", "R", "Theta", "Phi", "WidthOffset", "ChannelMode",
                                                                    "ChannelGaindB", "Solo", "Mute", "GroupID" },
                    attributeNamesInText (*e).joinIntoString (","));

            // A new list is needed, because an element that already exists keeps its attribute
            // order and would not show where AZI and ELE go in a new one.
            juce::XmlElement other ("ChannelSettingsList");
            auto* d = c.writeToXml (&other, 1000, -1);
            expect (attributeNamesInText (*d).joinIntoString (",").contains ("chHRTFMix,R,AZI,ELE,WidthOffset"));

            // The icon is inst_singer in the channel but is written without its prefix, which the
            // reader puts back. The expected texts are wrapped in juce::String because
            // expectEquals needs both arguments to have the same type.
            expectEquals (e->getStringAttribute ("Icon"), juce::String ("singer"));
            expectEquals (e->getStringAttribute ("R"), juce::String (c.R, 5));
            // Half of the full width: 24.5 / 2 = 12.25.
            expectEquals (e->getStringAttribute ("WidthOffset"), juce::String ("12.25"));
            expectEquals (e->getStringAttribute ("ChannelGaindB"), juce::String ("-12.34"));
            expectEquals (e->getStringAttribute ("Tone"), juce::String ("-0.25"));
            expectEquals (e->getStringAttribute ("Visible"), juce::String ("1"));
            expectEquals (e->getStringAttribute ("Mute"), juce::String ("1"));
        }

        beginTest ("conditional attributes come and go on the same element");
        {
            RscUsersChannelSettings c;
            c.setInputChannel (2);
            c.setChannelName ("Bass");
            juce::XmlElement parent ("ChannelSettingsList");
            // The parent owns the element, so this pointer stays good through the later writes as
            // long as they update the child in place. The checks on the returned pointer and on
            // the child count prove that they do.
            auto* e = c.writeToXml (&parent, 100, -1);

            for (auto* name : { "Hide", "SPan", "PhaseInvert", "Tone", "chHRTFMix", "AZI", "ELE", "LocationX" })
                expect (! e->hasAttribute (name), name);

            c.setHide (25);
            expect (c.writeToXml (&parent, 100, -1) == e);
            expectEquals (e->getStringAttribute ("Hide"), juce::String ("25"));
            expectEquals (attributeNamesInText (*e).indexOf ("Hide"), attributeNamesInText (*e).size() - 1,
                          "an existing element keeps its order and gains the new attribute at the end");

            // Setting the value back to 0 has to remove the attribute that the previous write
            // added. Leaving the old one in place would bring back a hide of 25 at the next load.
            c.setHide (0);
            c.writeToXml (&parent, 100, -1);
            expect (! e->hasAttribute ("Hide"));
            expectEquals (parent.getNumChildElements(), 1);

            // An absent chHRTFMix is read as 1.0, not 0, so a mix of 0 has to be written out.
            // Leaving it out as if 0 were the default would turn it into a full mix on reading.
            c.setHrtfStereoMix (0.0f);
            c.writeToXml (&parent, 100, -1);
            expectEquals (e->getStringAttribute ("chHRTFMix"), juce::String ("0"));
        }

        beginTest ("below level 50 the naming attributes are removed");
        {
            // The element starts with naming attributes from an earlier, fuller write. A write at
            // level 10 must find it by InputChannel 4 and strip them, not merely refrain from
            // adding new ones.
            auto parent = parse ("<L><ChannelSettings InputChannel=\"4\" Name=\"Old\" GroupID=\"3\" Index=\"0\"/></L>");
            RscUsersChannelSettings c;
            c.setInputChannel (4);
            auto* e = c.writeToXml (parent.get(), 10, -1);
            expect (e == parent->getFirstChildElement());
            for (auto* name : { "Name", "GroupID", "Index", "Icon", "Color", "Visible", "LinkedStereoChannel" })
                expect (! e->hasAttribute (name), name);
        }

        beginTest ("level 1000: AZI and the magnitude of the elevation");
        {
            RscUsersChannelSettings c;
            c.setInputChannel (1);
            c.setChannelMode (3);
            // AZI and ELE are whole numbers: an azimuth of -44.6 is written as -45 with its sign,
            // an elevation of -15 as 15 without it. The sign of the elevation is therefore lost in
            // this form.
            c.setElevation (-15.0f);
            c.setAzimuth (-44.6f);
            juce::XmlElement parent ("L");
            auto* e = c.writeToXml (&parent, 1000, -1);
            expectEquals (e->getStringAttribute ("ELE"), juce::String ("15"));
            expectEquals (e->getStringAttribute ("AZI"), juce::String ("-45"));
            expect (! e->hasAttribute ("Theta") && ! e->hasAttribute ("Phi"));

            // Going back to level 100 on the same element has to take AZI out again and restore
            // Theta, so that the two forms of direction do not stand side by side.
            c.writeToXml (&parent, 100, -1);
            expect (! e->hasAttribute ("AZI") && e->hasAttribute ("Theta"));
        }

        beginTest ("the older Cartesian attributes stay only at level 200");
        {
            auto parent = parse ("<L><ChannelSettings InputChannel=\"4\" LocationX=\"1\" LocationY=\"0\" LocationZ=\"0\"/></L>");
            RscUsersChannelSettings c;
            c.setInputChannel (4);
            auto* e = c.writeToXml (parent.get(), 200, -1);
            expect (e->hasAttribute ("LocationX") && e->hasAttribute ("LocationZ"));
            c.writeToXml (parent.get(), 100, -1);
            expect (! e->hasAttribute ("LocationX") && ! e->hasAttribute ("LocationY"));
        }

        beginTest ("the element is found by position, then by input channel, else made");
        {
            // The position is matched against the Index attribute and not against the place among
            // the children. The middle child is second in the list but has Index 2.
            auto parent = parse ("<L><ChannelSettings InputChannel=\"9\"/><ChannelSettings InputChannel=\"5\" Index=\"2\"/>"
                                 "<ChannelSettings InputChannel=\"4\"/></L>");
            RscUsersChannelSettings c;
            c.setInputChannel (4);
            expect (c.writeToXml (parent.get(), 100, -1) == parent->getChildElement (2), "by number");
            expect (c.writeToXml (parent.get(), 100, 7) == parent->getChildElement (2), "no child at that position: by number");
            // Position 2 wins over the number: the channel's input is 4, yet the child found is
            // the one that was given as input 5.
            expect (c.writeToXml (parent.get(), 100, 2) == parent->getChildElement (1), "by position");
            c.setInputChannel (6);
            // The first child has no Index. If a missing one were read as 0, that child would
            // match position 0 and be overwritten; instead nothing matches position 0 or input 6,
            // and a fourth child is added.
            expect (c.writeToXml (parent.get(), 100, 0) == parent->getChildElement (3), "a child without Index is not position 0");
            expectEquals (parent->getNumChildElements(), 4);
            expect (c.writeToXml (nullptr, 100, 0) == nullptr);
        }
    }

    // Covers the reader without exclusions: which form of position wins, what absent attributes
    // do, how flags are spelled, and which values are stored, changed or refused.
    void testReading()
    {
        beginTest ("the Cartesian form decides without polar attributes, and resets the width");
        {
            RscUsersChannelSettings c;
            c.setLinkedStereoChannel (true, 2, nullptr);
            c.setChannelMode (3);
            // Gives the channel a width first, so that the 0 expected after the Cartesian read is
            // a real reset and not the starting value.
            c.setWidth (40.0f, false);
            // R is the distance from the origin, here 0.64, and a negative Y comes out as an
            // azimuth of +90 degrees.
            auto e = parse ("<ChannelSettings LocationX=\"0\" LocationY=\"-0.64\" LocationZ=\"0\"/>");
            c.loadFromXml (e.get(), {}, nullptr);
            expectWithinAbsoluteError (c.R, 0.64f, 1e-6f);
            expectWithinAbsoluteError (c.getAzimuthDegrees(), 90.0f, 1e-3f);
            expectEquals (c.WidthOffset, 0.0f);

            // Both forms are present and disagree. With Theta and Phi at a right angle and 0, x =
            // 0.85 * sin(1.5708) * cos(0) = 0.85 and y = 0, whereas the Cartesian attributes would
            // give x = 0 and y = 0.64.
            auto polar = parse ("<ChannelSettings R=\"0.85\" Theta=\"1.5708\" Phi=\"0\" LocationX=\"0\" LocationY=\"0.64\" LocationZ=\"0\"/>");
            c.loadFromXml (polar.get(), {}, nullptr);
            expectWithinAbsoluteError (c.getLocation().x, 0.85f, 1e-4f, "R, Theta and Phi decide");
            expectWithinAbsoluteError (c.getLocation().y, 0.0f, 1e-4f);
        }

        beginTest ("defaults for absent attributes, and the flag forms");
        {
            RscUsersChannelSettings c;
            // These four are moved off their defaults because the element below does not mention
            // them. The load must put them back to 0, 0, 1 and false, so for these fields an
            // absent attribute means the default and not "leave as it is".
            c.setHide (30);
            c.setTone (0.5f);
            c.setHrtfStereoMix (0.2f);
            c.setPhaseInvert (true);
            // The blank before yes is deliberate: leading space must not turn the flag off.
            auto e = parse ("<ChannelSettings Mute=\" yes\" Solo=\"true\" Visible=\"T\"/>");
            c.loadFromXml (e.get(), {}, nullptr);
            expectEquals (c.getHide(), 0);
            expectEquals (c.getTone(), 0.0f);
            expectEquals (c.getHrtfStereoMix(), 1.0f);
            expect (! c.getPhaseInvert() && ! c.getStereoPanMode());
            expect (c.isMuted());

            auto off = parse ("<ChannelSettings Mute=\"0\" Visible=\"no\" PhaseInvert=\"F\"/>");
            c.loadFromXml (off.get(), {}, nullptr);
            expect (! c.isMuted() && ! c.getPhaseInvert());
            c.setChannelName ("X");
            expect (! c.isVisible());
        }

        beginTest ("unknown attributes are logged and change nothing; StereoChannel is accepted quietly");
        {
            RscUsersChannelSettings c;
            c.setChannelMode (3);
            c.setAzimuth (20.0f);
            LogCapture log;
            // The attribute for the colour is spelled Color. The form Colour counts as unknown, so
            // the channel keeps ffffffff.
            auto e = parse ("<ChannelSettings AZI=\"90\" StereoChannel=\"3\" Colour=\"ff000000\"/>");
            c.loadFromXml (e.get(), {}, nullptr);
            expectEquals (log.countContaining ("DEBUG: Unknown Attribute: AZI"), 1);
            expectEquals (log.countContaining ("DEBUG: Unknown Attribute: Colour"), 1);
            expectEquals (log.countContaining ("StereoChannel"), 0);
            expectWithinAbsoluteError (c.getAzimuth(), 20.0f, 1e-3f);
            expectEquals (c.getColour(), juce::String ("ffffffff"));
            // Nothing is checked afterwards; the point is that a null element is accepted and the
            // call returns.
            c.loadFromXml (nullptr, {}, nullptr);
        }

        beginTest ("a read name is stored as it stands, a read icon gains its prefix");
        {
            RscUsersChannelSettings c;
            auto e = parse ("<ChannelSettings Name=\"A very long channel name indeed\" Icon=\"flute\" GroupID=\"-2\" Index=\"5\"/>");
            // Set before the load, so the check can tell a refused -2 from a group that was reset
            // to 0.
            c.setGroup (3);
            c.loadFromXml (e.get(), {}, nullptr);
            expectEquals (c.getChannelName(), juce::String ("A very long channel name indeed"));
            expectEquals (c.getIcon(), juce::String ("inst_flute"));
            expectEquals (c.getGroup(), 3, "a negative group is not read");
            expectEquals (c.getIndex(), 5);
        }
    }

    void testExclusions()
    {
        // Differs from the rich channel in the fields it carries, so a kept value and a read one
        // cannot be confused. It has no Hide, SPan, PhaseInvert, Tone or chHRTFMix, which a load
        // without exclusions would reset to their defaults.
        const auto element = parse ("<ChannelSettings InputChannel=\"7\" Index=\"9\" Name=\"New\" Icon=\"drums\" Color=\"ff000001\" "
                                    "Visible=\"0\" LinkedStereoChannel=\"-1\" R=\"0.5\" Theta=\"0.5\" Phi=\"2\" WidthOffset=\"0\" "
                                    "ChannelMode=\"1\" ChannelGaindB=\"-50\" Solo=\"0\" Mute=\"0\" GroupID=\"0\"/>");

        // Every call starts from a new rich channel, so what one list of words lets through cannot
        // affect the next case.
        const auto loadRich = [&] (std::initializer_list<const char*> excluded)
        {
            auto c = std::make_unique<RscUsersChannelSettings>();
            makeRichChannel (*c);
            c->loadFromXml (element.get(), words (excluded), nullptr);
            return c;
        };

        RscUsersChannelSettings reference;
        makeRichChannel (reference);

        beginTest ("SnapshotRecall keeps hide, stereo pan, phase, tone and HRTF mix");
        {
            auto c = loadRich ({ "SnapshotRecall" });
            expectEquals (c->getHide(), 25);
            expect (c->getStereoPanMode() && c->getPhaseInvert());
            expectEquals (c->getTone(), reference.getTone());
            expectEquals (c->getHrtfStereoMix(), reference.getHrtfStereoMix());
            expectEquals (c->getChannelName(), juce::String ("New"), "everything else is read");

            // The first load showed that absent attributes do not reset the five fields. This one
            // carries the attributes with other values, so it shows that present ones are held
            // back as well.
            auto withValues = parse ("<ChannelSettings Hide=\"0\" SPan=\"0\" PhaseInvert=\"0\" Tone=\"0.9\" chHRTFMix=\"0.1\"/>");
            c->loadFromXml (withValues.get(), words ({ "SnapshotRecall" }), nullptr);
            expectEquals (c->getHide(), 25);
            expectEquals (c->getTone(), reference.getTone());
        }

        beginTest ("ChannelName and ChannelIcon keep the name and icon; the words Name and Icon do not");
        {
            auto kept = loadRich ({ "ChannelName", "ChannelIcon" });
            expectEquals (kept->getChannelName(), juce::String ("Lead Vox"));
            expectEquals (kept->getIcon(), juce::String ("inst_singer"));

            auto read = loadRich ({ "Name", "Icon" });
            expectEquals (read->getChannelName(), juce::String ("New"));
            expectEquals (read->getIcon(), juce::String ("inst_drums"));
        }

        beginTest ("Location keeps the whole position, mode and stereo pan form unchanged");
        {
            // One word stands for the whole position. Either of them alone must also hold back R,
            // Theta, Phi, the width offset, the mode and the stereo pan form; keeping only part of
            // these would mix two positions.
            for (auto* word : { "Location", "LocationX" })
            {
                auto c = loadRich ({ word });
                expectEquals (c->R, reference.R, word);
                expectEquals (c->Theta, reference.Theta);
                expectEquals (c->Phi, reference.Phi);
                expectEquals (c->WidthOffset, reference.WidthOffset);
                expectEquals (c->getChannelMode(), 3);
                expect (c->getStereoPanMode());
                expectEquals (c->getChannelName(), juce::String ("New"));
            }
        }

        beginTest ("either gain word keeps the gain; plain attribute names keep their field");
        {
            for (auto* word : { "ChannelGain", "ChannelGaindB" })
                expectWithinAbsoluteError (loadRich ({ word })->getChannelGainDb(), -12.34f, 1e-4f, word);

            // Here the words are the attribute names themselves. The gain is not among them and is
            // read as -50, which shows that the list does not hold back more than it names.
            auto c = loadRich ({ "Mute", "GroupID", "Index", "Color", "Visible", "LinkedStereoChannel", "Tone" });
            expect (c->isMuted());
            expectEquals (c->getGroup(), 4);
            expectEquals (c->getIndex(), 3);
            expectEquals (c->getColour(), juce::String ("ff248265"));
            expectEquals (c->getLinkedStereoChannel(), 8);
            expect (c->isVisible());
            expectEquals (c->getTone(), -0.25f, "an excluded Tone is not reset either");
            expectWithinAbsoluteError (c->getChannelGainDb(), -50.0f, 1e-4f);

            // The same empty element is read twice. With Tone excluded the 0.4 stays, and without
            // the word the missing attribute resets it to 0.
            auto empty = parse ("<ChannelSettings/>");
            RscUsersChannelSettings d;
            d.setTone (0.4f);
            d.loadFromXml (empty.get(), words ({ "Tone" }), nullptr);
            expectEquals (d.getTone(), 0.4f);
            d.loadFromXml (empty.get(), {}, nullptr);
            expectEquals (d.getTone(), 0.0f);
        }
    }

    // Shows that the word alone holds nothing back: it takes effect together with the links in the
    // user list. The same element is read without links, with links, and with links but without
    // the word.
    void testRemoteData()
    {
        beginTest ("ExcludeRemoteData keeps what a console controls, only for linked channels of a linked mix");
        {
            MixFixture mix { 3, 4 };
            RscUserList userList;
            auto& c = mix.channel (3);
            c.setChannelGainDb (-6.0f);
            c.setMuteFlag (true);
            const auto element = parse ("<ChannelSettings Name=\"Console\" ChannelGaindB=\"-30\" Mute=\"0\" Color=\"ff00ff00\" "
                                        "ChannelMode=\"1\" GroupID=\"2\"/>");

            c.loadFromXml (element.get(), words ({ "ExcludeRemoteData" }), &userList);
            expectEquals (c.getChannelName(), juce::String ("Console"), "no links: everything is read");

            // The first read has overwritten these fields with the element's values, so they are
            // set again. Otherwise the next checks could not tell a kept value from one that was
            // read.
            c.setChannelName ("Ch3");
            c.setChannelMode (4);
            c.setChannelGainDb (-6.0f);
            c.setMuteFlag (true);
            // Both entries are made before the second read: the output entry links the mix and the
            // input entry links channel 3.
            userList.setOutputMapEntry (1, 12, 2);
            userList.setInputMapEntry (3, 40, 16);
            c.loadFromXml (element.get(), words ({ "ExcludeRemoteData" }), &userList);
            expectEquals (c.getChannelName(), juce::String ("Ch3"));
            expectWithinAbsoluteError (c.getChannelGainDb(), -6.0f, 1e-4f);
            expect (c.isMuted());
            expectEquals (c.getChannelMode(), 4);
            expectEquals (c.getColour(), juce::String ("ff00ff00"), "what a console does not control is read");
            expectEquals (c.getGroup(), 2);

            c.loadFromXml (element.get(), {}, &userList);
            expectEquals (c.getChannelName(), juce::String ("Console"), "without the word the links change nothing");
        }

        beginTest ("ExcludeRemoteData: the second channel of a linked pair mirrors its partner and reads nothing");
        {
            MixFixture mix { 1, 2 };
            RscUserList userList;
            auto& one = mix.channel (1);
            auto& two = mix.channel (2);
            one.setLinkedStereoChannel (true, 2, &mix.list());
            one.setChannelGainDb (-9.0f);
            userList.setOutputMapEntry (1, 3, 2);
            userList.setInputMapEntry (1, 20, 16);

            const auto element = parse ("<ChannelSettings Color=\"ff0000ff\" Icon=\"bass\"/>");
            // Channel 2 is the second of the pair, so this load takes over the partner's gain of
            // -9 and colour. The blue and the bass icon in the element must have no effect.
            two.loadFromXml (element.get(), words ({ "ExcludeRemoteData" }), &userList);
            expectWithinAbsoluteError (two.getChannelGainDb(), -9.0f, 1e-4f);
            expectEquals (two.getColour(), one.getColour());
            expect (two.getIcon() != "inst_bass");
        }
    }

    void testStereoPairsFromXml()
    {
        // Builds the elements of one pair, which differ in numbers, R, Phi and the sign of the
        // width offset. Theta stays at 1.57080, a right angle, which puts the source at elevation
        // 0.
        const auto timpani = [] (int input, int partner, const char* r, const char* phi, const char* width, const char* gain)
        {
            return parse (juce::String ("<ChannelSettings Name=\"Timpani\" Icon=\"flute\" Color=\"ff248265\" ChannelMode=\"2\" ")
                          + "LinkedStereoChannel=\"" + juce::String (partner) + "\" InputChannel=\"" + juce::String (input)
                          + "\" R=\"" + r + "\" Theta=\"1.57080\" Phi=\"" + phi + "\" WidthOffset=\"" + width
                          + "\" ChannelGaindB=\"" + gain + "\" GroupID=\"1\"/>");
        };

        beginTest ("a stereo pair read from XML: centred, full width, mirrored after a copy");
        {
            MixFixture mix { 30, 31 };
            auto& a = mix.channel (30);
            auto& b = mix.channel (31);
            const auto ea = timpani (30, 31, "0.38927", "1.35214", "2.75", "-39.50");
            const auto eb = timpani (31, 30, "0.38000", "1.56805", "-2.75", "-39.50");

            a.loadFromXml (ea.get(), {}, nullptr);
            b.loadFromXml (eb.get(), {}, nullptr);
            expectWithinAbsoluteError (a.getAzimuth(), 0.0f, 0.1f);
            expectWithinAbsoluteError (b.getAzimuth(), 0.0f, 0.1f);
            // Twice the offset of 2.75 would be 5.5, so in this mode the width is not simply
            // double the number in the element, as it was for 24.5 and 12.25.
            expectWithinAbsoluteError (a.getWidth(), 180.0f, 0.1f);
            expect (a.getWidth() != -b.getWidth(), "not mirrored before a copy");
            expectEquals (a.getIcon(), juce::String ("inst_flute"));

            // The first load began in the channels' starting mode, this one begins in mode 2. The
            // result has to be the same, and the azimuth is now held to 0.001 instead of 0.1.
            a.setChannelMode (2);
            b.setChannelMode (2);
            a.loadFromXml (ea.get(), {}, nullptr);
            b.loadFromXml (eb.get(), {}, nullptr);
            expectWithinAbsoluteError (a.getAzimuth(), 0.0f, 0.001f);
            expectWithinAbsoluteError (b.getAzimuth(), 0.0f, 0.001f);
            expectWithinAbsoluteError (a.getWidth(), 180.0f, 0.1f);

            a.copyStereoPartnerSettings (&b);
            expectWithinAbsoluteError (a.getAzimuth(), 0.0f, 0.001f);
            expectWithinAbsoluteError (b.getAzimuth(), 0.0f, 0.001f);
            // Compared without a tolerance: after the copy one width must be the exact negative of
            // the other, which was not so after the loads alone.
            expectEquals (a.getWidth(), -b.getWidth());

            const auto width = a.getWidth();
            // Going through mode 3 and back must not lose or round anything, so azimuth and width
            // are again compared exactly.
            a.setChannelMode (3);
            a.setChannelMode (2);
            expectEquals (a.getAzimuth(), 0.0f);
            expectEquals (a.getWidth(), width);
        }

        beginTest ("the second pair of elements stays mirrored through copies and reloads");
        {
            MixFixture mix { 30, 31 };
            auto& a = mix.channel (30);
            auto& b = mix.channel (31);
            const auto ea = timpani (30, 31, "0.38927", "1.35214", "2.75", "-15.00");
            // Phi is -1.57080 here, where the first pair had 1.56805 for its second channel. The
            // azimuth must still come out as 0.
            const auto eb = timpani (31, 30, "0.38000", "-1.57080", "-2.75", "-15.00");

            a.loadFromXml (ea.get(), {}, nullptr);
            b.loadFromXml (eb.get(), {}, nullptr);
            expectWithinAbsoluteError (a.getAzimuth(), 0.0f, 0.001f);
            expectWithinAbsoluteError (b.getAzimuth(), 0.0f, 0.001f);

            // Run after each step below. The widths may lie within 0.1 of 179.999, but they must
            // mirror each other exactly, so a drift that builds up over repeated copies in either
            // direction would show.
            const auto check = [&] (const juce::String& when)
            {
                expectWithinAbsoluteError (a.getWidth(), 179.999f, 0.1f, when);
                expectWithinAbsoluteError (b.getWidth(), -179.999f, 0.1f, when);
                expectEquals (a.getWidth(), -b.getWidth(), when);
                expectWithinAbsoluteError (a.getAzimuth(), 0.0f, 0.001f, when);
                expectWithinAbsoluteError (b.getAzimuth(), 0.0f, 0.001f, when);
            };

            a.copyStereoPartnerSettings (&b);
            check ("after a copy");
            a.copyStereoPartnerSettings (&b);
            check ("after a second copy");
            b.copyStereoPartnerSettings (&a);
            check ("after a copy back");
            a.setChannelMode (2);
            b.setChannelMode (2);
            a.loadFromXml (ea.get(), {}, nullptr);
            b.loadFromXml (eb.get(), {}, nullptr);
            // No copy follows this reload, so the exact mirroring has to survive setting the mode
            // and reading both elements again.
            check ("after reloading");
        }
    }

    void testBadInput()
    {
        beginTest ("bad values never crash: clamped where the channel limits them, ignored when not numbers");
        {
            RscUsersChannelSettings c;
            makeRichChannel (c);
            // Kept for comparison, because values that are not finite have to leave these fields
            // as they were and not set them to 0.
            const auto before = c.getChannelGainDb();
            const auto r = c.R;

            // Each value breaks in its own way. 1e300 is finite as a double but too large for a
            // float, 1e400 overflows even a double, and 1e12 and -99999999999 do not fit an int.
            // Both gain attributes are bad, so neither can supply a value in place of the other.
            auto e = parse ("<ChannelSettings InputChannel=\"abc\" ChannelMode=\"9\" Tone=\"5\" chHRTFMix=\"-3\" "
                            "R=\"nan\" Theta=\"inf\" Phi=\"1e300\" WidthOffset=\"-inf\" ChannelGaindB=\"NaN\" "
                            "ChannelGain=\"1e400\" Hide=\"1e12\" Index=\"-99999999999\" LinkedStereoChannel=\"x\" "
                            "GroupID=\"2.9\" SPan=\"\" Mute=\"\" Extra=\"1\"/>");
            LogCapture log;
            c.loadFromXml (e.get(), {}, nullptr);

            expectEquals (c.getInputChannel(), 0, "text that is not a number reads as 0");
            // Mode 9 is limited to 4, tone 5 to 1 and the HRTF mix -3 to 0. These are ordinary
            // numbers out of range, so they are clamped and not ignored.
            expectEquals (c.getChannelMode(), 4);
            expectEquals (c.getTone(), 1.0f);
            expectEquals (c.getHrtfStereoMix(), 0.0f);
            expectEquals (c.R, r, "a value that is not a finite number is not taken");
            expect (std::isfinite (c.Theta) && std::isfinite (c.Phi) && std::isfinite (c.WidthOffset));
            expectEquals (c.getChannelGainDb(), before);
            // Numbers too large for an int stop at its limits and do not wrap round to some
            // unrelated value. The group 2.9 below loses its fraction and becomes 2; it is not
            // rounded to 3.
            expectEquals (c.getHide(), std::numeric_limits<int>::max());
            expectEquals (c.getIndex(), std::numeric_limits<int>::min());
            expectEquals (c.getLinkedStereoChannel(), 0);
            expectEquals (c.getGroup(), 2);
            expect (! c.getStereoPanMode() && ! c.isMuted());
            expectEquals (log.countContaining ("DEBUG: Unknown Attribute: Extra"), 1);

            // Finite fields are not enough, since the angles, the width and the Cartesian location
            // are worked out from them; one infinite or undefined input would spread to these
            // results.
            for (auto v : { c.getAzimuth(), c.getWidth(), c.getElevation(), c.getLocation().x, c.getLocation().y })
                expect (std::isfinite (v));

            // With no polar attributes the Cartesian form is read. Each axis is limited by itself
            // to the range -1000 to 1000, and the text abc counts as 0.
            auto far = parse ("<ChannelSettings LocationX=\"1e6\" LocationY=\"-1e7\" LocationZ=\"abc\"/>");
            c.loadFromXml (far.get(), {}, nullptr);
            expectEquals (c.getLocation().x, 1000.0f);
            expectEquals (c.getLocation().y, -1000.0f);
            expectEquals (c.getLocation().z, 0.0f);
        }

        beginTest ("an element without any position leaves the position as it was");
        {
            RscUsersChannelSettings c;
            c.setLinkedStereoChannel (true, 2, nullptr);
            c.setChannelMode (3);
            // The point lies straight above the origin, where x and y are 0 and say nothing about
            // the azimuth. The Phi of 0.7 set next can therefore survive only if the load does not
            // work the position out again from x, y and z.
            c.setLocation (0.0f, 0.0f, 0.6f);
            c.Phi = 0.7f;
            c.setWidthDirect (30.0f);
            auto e = parse ("<ChannelSettings Name=\"Only a name\"/>");
            c.loadFromXml (e.get(), {}, nullptr);
            expectEquals (c.Phi, 0.7f);
            // Half of the 30 set above. A Cartesian read would have reset it to 0, so this shows
            // that an element without a position is not treated as one at the origin.
            expectEquals (c.WidthOffset, 15.0f);
            expectWithinAbsoluteError (c.R, 0.6f, 1e-6f);
        }
    }

    void testPaste()
    {
        beginTest ("pasting mix settings never takes over the recall-safe values");
        {
            LockedStringArray excluded;
            excluded.add ("ExcludeRemoteData");
            // The list is both input and output: the call appends its words to it, and the message
            // must equal one made from the extended list. A caller that reuses the list afterwards
            // therefore holds the added words too.
            const auto message = makeMixSettingsPasteMessages ("<User/>", excluded, false);

            const juce::StringArray recallSafe { "LocationX", "LocationY", "LocationZ", "ChannelMode", "ChannelGain", "ChannelGaindB",
                                                 "Solo", "Mute", "R", "Theta", "Phi", "WidthOffset", "PhaseInvert" };
            juce::StringArray expected { "ExcludeRemoteData" };
            expected.addArray (recallSafe);
            expect (copyLockedStringArray (excluded) == expected);
            expect (isSameMessage (message, makeApplyUserSettingsMessage ("<User/>", expected, false)));
            expectEquals (juce::String (message.addressPattern()), juce::String ("/VORNAgorvel/control/ApplyXMLSettingsToAllUsers"));

            // The list already holds the recall-safe words from the first call. The second adds
            // just the four that belong to the true flag, which makes 1 + 13 + 4 = 18 words with
            // no duplicates.
            makeMixSettingsPasteMessages ("<User/>", excluded, true);
            expected.addArray (juce::StringArray { "Index", "ChannelIcon", "Color", "Hide" });
            expect (copyLockedStringArray (excluded) == expected, "the words are added once");

            // What a paste read with these words leaves alone.
            RscUsersChannelSettings c;
            makeRichChannel (c);
            auto e = parse ("<ChannelSettings Name=\"Pasted\" Color=\"ff000000\" ChannelGaindB=\"0\" Mute=\"0\" R=\"2\" Hide=\"0\"/>");
            // The list still contains ExcludeRemoteData, but no user list is passed, so there are
            // no links and the name is read. Color and Hide are kept because of the words added by
            // the second call.
            c.loadFromXml (e.get(), excluded, nullptr);
            expectEquals (c.getChannelName(), juce::String ("Pasted"));
            expectEquals (c.getColour(), juce::String ("ff248265"));
            expect (c.isMuted());
            expectWithinAbsoluteError (c.getChannelGainDb(), -12.34f, 1e-4f);
            expectEquals (c.getHide(), 25);
        }
    }
};

// The base class constructor enters the object in JUCE's list of tests, which is where a runner
// finds it. Without this object the class would compile but never run.
static ChannelSettingsXmlTests channelSettingsXmlTests;
