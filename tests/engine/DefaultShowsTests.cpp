/*
 * Checks the two embedded default shows by inflating each one, checking its XML structure and then
 * loading it into a fresh RscUserList. The mix and channel checks read that list instead of the
 * XML, so they cover the stored data and the loading code together. Both shows go through the same
 * checks and differ only in resource, expected name and channel visibility.
 */
#include "TestHelpers.h"
#include "assets/EmbeddedAssets.h"
#include "model/RscUserList.h"

namespace
{
    // The embedded show inflated and parsed, as the show reader does with a compressed file.
    std::unique_ptr<juce::XmlElement> parseEmbeddedShow (const char* resource)
    {
        int size = 0;
        const auto* data = getEmbeddedAsset (resource, size);
        if (data == nullptr || size <= 0)
            return nullptr;

        // The stream reads the asset in place, since the last argument turns copying off. The
        // inflater takes a plain pointer and does not own it, so the input stream has to be
        // declared first and outlive it.
        juce::MemoryInputStream in (data, (size_t) size, false);
        juce::GZIPDecompressorInputStream inflater (&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
        return juce::parseXML (inflater.readEntireStreamAsString());
    }
}

class DefaultShowsTests : public juce::UnitTest
{
public:
    DefaultShowsTests() : juce::UnitTest ("Default shows", "engine") {}

    void runTest() override
    {
        struct Case { const char* resource; const char* name; bool visible; };
        const Case cases[] = { { "defaultOFF_VORNAshow", "defaultOFF", false }, { "default_VORNAshow", "default", true } };

        for (const auto& c : cases)
        {
            beginTest (juce::String (c.resource) + " is a compressed show of 16 mixes of 128 channels");

            const auto show = parseEmbeddedShow (c.resource);
            expect (show != nullptr, "missing or not compressed XML");
            // A failed expect only records the failure and execution goes on, so this guard keeps
            // the lines below from using a null show.
            if (show == nullptr)
                continue;

            expect (show->hasTagName ("BinauralMonitorSettings"));
            expectEquals (show->getStringAttribute ("Name"), juce::String (c.name));
            for (auto* child : { "UserList", "Snapshots", "IIRFilters" })
                expect (show->getChildByName (child) != nullptr, child);
            expectEquals (show->getChildByName ("IIRFilters")->getNumChildElements(), 0);
            expect (show->getChildByName ("UserList")->getChildByName ("RemoteSettings") != nullptr);

            RscUserList users;
            users.setChannelAndMixCount (128, 16);
            users.loadFromXml (show.get(), { "PresetLoad" }, false, false);

            expectEquals (users.size(), 16);
            for (int mix = 1; mix <= 16; ++mix)
            {
                auto* user = users.getUserForMix (mix);
                expect (user != nullptr);
                if (user == nullptr)
                    continue;

                expectEquals (user->getName(), "Mix " + juce::String (mix));
                // Left outputs are the odd numbers: mix 1 gives 1, mix 2 gives 3, mix 16 gives 31.
                expectEquals (user->getOutChannelLeft(), 2 * mix - 1);
                expectEquals (user->getMode(), 3);
                for (int g = 0; g < 8; ++g)
                    expectEquals (user->getGroupName (g), "GROUP " + juce::String (g + 1));

                const auto& channels = user->getChannelSettingsList();
                expectEquals (channels.size(), 128);

                // Mismatches are counted so that a bad mix reports one failure with a total, not
                // up to 128 separate ones.
                int wrong = 0;
                for (int ch = 1; ch <= 128; ++ch)
                {
                    auto* channel = channels.getChannelByNumber (ch);
                    // The null test must stay first, because the short circuit protects the calls
                    // after it.
                    if (channel == nullptr || channel->isVisible() != c.visible || channel->isMuted()
                        || std::abs (channel->getChannelGainDb() + 60.0f) > 0.01f || channel->getChannelMode() != 3
                        || ! channel->getIcon().endsWith ("singer"))
                        ++wrong;
                }
                expectEquals (wrong, 0, "channels of mix " + juce::String (mix));
            }
        }
    }
};

static DefaultShowsTests defaultShowsTests;
