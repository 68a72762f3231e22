/*
 * Checks the XML that RscUserList writes. The level passed to writeToXml decides which sections
 * end up under the parent element, and the tests write several times into the same parent to show
 * that sections are replaced or removed and not piled up. Further tests cover the cached hash of
 * the channel EQ, the remote maps on their own and the template for new users. fillListSettings
 * gives the list something to write in the sections other than the snapshots.
 */
#include "MixTestSupport.h"
#include "TestHelpers.h"
#include "model/RscUserList.h"

namespace
{
    void fillListSettings (RscUserList& list)
    {
        list.setChannelAndMixCount (16, 2);
        // The channel counts from 1 here and the band from 0; in the XML both count from 0, so
        // this band is found under the IDs 1 and 3.
        list.setChannelFilterBand (2, 3, "HighShelf", 3000.0f, 0.7f, 3.0f, 2, 36.5f, 345.68f);
        list.setInputMapEntry (5, 12, 16);
        list.setOutputMapEntry (1, 7, 2);
        list.addRecallSafeScope (6);
    }
}

class RscUserListXmlTests : public juce::UnitTest
{
public:
    RscUserListXmlTests() : juce::UnitTest ("RscUserList XML", "model") {}

    void runTest() override
    {
        beginTest ("Snapshot levels write users only and remove the other sections");
        {
            RscUserList list;
            fillListSettings (list);
            juce::XmlElement parent ("Show");
            // The full write first puts the other sections into the parent, so the write at level
            // 1 has something to remove.
            list.writeToXml (&parent, 100);
            auto* userList = list.writeToXml (&parent, 1);
            expect (userList != nullptr);
            expect (childTags (parent) == juce::StringArray ({ "UserList" }));
            expect (childTags (*userList) == juce::StringArray ({ "User", "User" }));
        }

        beginTest ("The whole state writes its sections once each, in order, also when written twice");
        {
            RscUserList list;
            fillListSettings (list);
            juce::XmlElement parent ("Show");
            list.writeToXml (&parent, 100);
            // Taken before the second write into the same parent; a section appended again or
            // moved would alter this text.
            const auto first = parent.toString();
            auto* userList = list.writeToXml (&parent, 100);

            expect (childTags (parent) == juce::StringArray ({ "UserList", "RecallSafeList", "Snapshots", "IIRFilters" }));
            expect (childTags (*userList) == juce::StringArray ({ "User", "User", "RemoteSettings" }));
            expectEquals (parent.toString(), first, "a second write changes nothing");

            auto* remote = userList->getChildByName ("RemoteSettings");
            expect (childTags (*remote) == juce::StringArray ({ "InputMap", "OutputMap" }));
            auto* input5 = remote->getChildByName ("InputMap")->getChildByAttribute ("Local", "5");
            expect (input5 != nullptr && input5->getIntAttribute ("Remote") == 12);
            expectEquals (remote->getChildByName ("InputMap")->getNumChildElements(), 17);
            expectEquals (remote->getChildByName ("OutputMap")->getChildByAttribute ("Local", "1")->getIntAttribute ("Remote"), 7);

            auto* recallSafe = parent.getChildByName ("RecallSafeList");
            expectEquals (recallSafe->getNumChildElements(), 2);
            expectEquals (recallSafe->getChildElement (0)->getStringAttribute ("Set"), juce::String ("Solo"));

            auto* snapshots = parent.getChildByName ("Snapshots");
            // No snapshot has been taken, so the last id is 0 and the active one -1. The fallback
            // 99 makes a missing attribute fail.
            expectEquals (snapshots->getIntAttribute ("LastId", 99), 0);
            expectEquals (snapshots->getIntAttribute ("ActiveID", 99), -1);

            auto* filters = parent.getChildByName ("IIRFilters");
            expectEquals (filters->getNumChildElements(), 16);
            auto* channel1 = filters->getChildByAttribute ("ID", "0");
            expect (channel1 != nullptr && channel1->getNumChildElements() == 4);
            for (int b = 0; b < 4; ++b)
                expectEquals (channel1->getChildElement (b)->getIntAttribute ("ID", -1), b);

            auto* shelf = filters->getChildByAttribute ("ID", "1")->getChildByAttribute ("ID", "3");
            expectEquals (shelf->getStringAttribute ("Type"), juce::String ("HighShelf"));
            expectWithinAbsoluteError ((float) shelf->getDoubleAttribute ("Intensity"), 345.68f, 1e-3f);
            expectEquals (shelf->getIntAttribute ("Template"), 2);
        }

        beginTest ("A personal preset drops the channel EQ; an autosave drops unchanged snapshots");
        {
            RscUserList list;
            fillListSettings (list);
            juce::XmlElement parent ("Show");
            list.writeToXml (&parent, 100);
            list.writeToXml (&parent, 75);
            expect (parent.getChildByName ("IIRFilters") == nullptr);
            expect (parent.getChildByName ("Snapshots") != nullptr);

            // Level 50 writes the snapshots while their changed flag is set, and a new list starts
            // with it set. The two writes above did not clear it; that takes
            // getAndClearSnapshotsChanged, after which the same level removes the section. The
            // channel EQ, dropped at level 75, is back at level 50.
            list.writeToXml (&parent, 50);
            expect (parent.getChildByName ("Snapshots") != nullptr, "snapshots not yet saved are written");
            list.getAndClearSnapshotsChanged();
            list.writeToXml (&parent, 50);
            expect (parent.getChildByName ("Snapshots") == nullptr);
            expect (parent.getChildByName ("IIRFilters") != nullptr);
        }

        beginTest ("The channel EQ hash is cached per first channel until the store changes");
        {
            RscUserList list;
            fillListSettings (list);
            // -1 means that no hash is stored, here because nothing has been written yet.
            expectEquals (list.getChannelFiltersXmlHash (-1), -1);
            expectEquals (list.getChannelFiltersXmlHash (-2), -1);

            juce::XmlElement parent ("Show");
            // The hash is stored under the first channel exactly as passed. Writing with -1 covers
            // the whole store and fills the entry for -1, while asking for channel 0 still gives
            // -1.
            const auto whole = list.writeChannelFiltersToXml (&parent, -1, -1);
            expectEquals (list.getChannelFiltersXmlHash (-1), whole);
            expectEquals (list.getChannelFiltersXmlHash (0), -1);
            expectEquals (whole, parent.getChildByName ("IIRFilters")->toString().hashCode());
            expectEquals (list.writeChannelFiltersToXml (&parent, -1, -1), whole, "an unchanged store gives the same hash");

            juce::XmlElement part ("Part");
            // The end is exclusive: from 2 to 4 gives the channels with ID 2 and 3.
            list.writeChannelFiltersToXml (&part, 2, 4);
            auto* filters = part.getChildByName ("IIRFilters");
            expectEquals (filters->getNumChildElements(), 2);
            expect (filters->getChildByAttribute ("ID", "2") != nullptr && filters->getChildByAttribute ("ID", "3") != nullptr);
            expect (list.getChannelFiltersXmlHash (2) != -1);

            // Changing one band of a single channel discards the hash of the whole store, so the
            // old value can't be taken for current.
            list.setChannelFilterBand (1, 0, "LowPass", 8000.0f, 0.7f, 1.0f, 1, 0.0f, 1.0f);
            expectEquals (list.getChannelFiltersXmlHash (-1), -1);
        }

        beginTest ("Without a device count every map entry is written");
        {
            RscUserList list;
            // setChannelAndMixCount is not called, so the list has no count by which to leave out
            // entries.
            list.setInputMapEntry (5, 12, 16);
            juce::XmlElement userList ("UserList");
            list.writeRemoteMapsToXml (&userList);
            auto* entry = userList.getChildByName ("RemoteSettings")->getChildByName ("InputMap")->getChildByAttribute ("Local", "5");
            expect (entry != nullptr && entry->getIntAttribute ("Remote") == 12);
        }

        beginTest ("setDefaultUserSettings keeps its own copy of the template");
        {
            RscUserList list;
            {
                // The element dies with the block, before the list is asked for the template.
                juce::XmlElement element ("DefaultSettings");
                element.createNewChildElement ("ChannelSettingsList");
                list.setDefaultUserSettings (element);
            }
            expect (list.getDefaultSettings() != nullptr
                    && list.getDefaultSettings()->getChildByName ("ChannelSettingsList") != nullptr);
        }
    }
};

static RscUserListXmlTests rscUserListXmlTests;
