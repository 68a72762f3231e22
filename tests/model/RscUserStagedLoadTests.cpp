/*
 * Checks that RscUser::loadFromXml applies an element whole or not at all. For each of three locks
 * the test builds a user, writes it to XML, edits a copy of that XML in several sections, and
 * tries to load it while another thread holds the lock. The load has to fail and leave the state
 * as it was; once the lock is released, the same element has to load.
 */
#include "LockHolder.h"
#include "TestHelpers.h"
#include "UserListTestSupport.h"

#include <memory>

// The user's own locks, for holding them from another thread.
struct RscUserTestAccess
{
    static const RscCriticalSection& groupsLock (RscUser& u) { return u.groups.getLock(); }
    static const RscCriticalSection& filtersLock (RscUser& u) { return u.userFilters.getLock(); }
};

namespace
{
    // The state is compared as text, so a change shows up if it reaches the XML written at level
    // 100.
    juce::String stateOfUser (RscUser& user)
    {
        juce::XmlElement parent ("P");
        user.writeToXml (&parent, 100, -1, -1);
        return parent.toString (juce::XmlElement::TextFormat().singleLine());
    }
}

class RscUserStagedLoadTests : public juce::UnitTest
{
public:
    RscUserStagedLoadTests() : juce::UnitTest ("RscUser loads all or nothing", "model") {}

    void runTest() override
    {
        using Access = RscUserTestAccess;

        beginTest ("a user's XML that cannot have one of the user's locks changes nothing");
        {
            struct Case
            {
                const char* lock;
                std::function<std::unique_ptr<LockHolder> (RscUser&)> hold;
            };

            // hold is a function because a user is created anew for each case; the lock is taken
            // just when it is called.
            const Case cases[] = {
                { "groups", [] (RscUser& u) { return std::make_unique<LockHolder> (Access::groupsLock (u)); } },
                { "user EQ", [] (RscUser& u) { return std::make_unique<LockHolder> (Access::filtersLock (u)); } },
                { "channel list", [] (RscUser& u) { return std::make_unique<LockHolder> (u.getChannelSettingsList().getListLock()); } },
            };

            for (const auto& c : cases)
            {
                RscUserList list;
                auto* user = list.getOrCreateUserForOutputs ("Keys", 1, 2);
                addNamedChannels (*user, 4);
                user->setNumberOfGroups (3, false);

                // The element changes every section: name, inputs, groups, EQ and a channel.
                juce::XmlElement parent ("P");
                // A copy is edited, so the element that writeToXml returned stays as it was.
                auto element = std::make_unique<juce::XmlElement> (*user->writeToXml (&parent, 100, -1, -1));
                element->setAttribute ("Name", "Changed");
                element->setAttribute ("HardwareInputs", 2);
                if (auto* groups = element->getChildByName ("Groups"))
                    if (auto* group = groups->getFirstChildElement())
                        group->setAttribute ("Name", "Changed group");
                if (auto* channels = element->getChildByName ("ChannelSettingsList"))
                    if (auto* channel = channels->getFirstChildElement())
                        channel->setAttribute ("Name", "Changed channel");

                // Both states are written while the lock is free: this one before the holder
                // exists, the other after the block has destroyed it.
                const auto before = stateOfUser (*user);
                {
                    LogCapture log;
                    const auto holder = c.hold (*user);
                    expect (! user->loadFromXml (element.get(), {}, &list), c.lock);
                    // A single line is expected: the load gives up after one lock it cannot get
                    // instead of waiting for further ones.
                    expectEquals (log.countStartingWith ("INFO: Timeout: "), 1, c.lock);
                }

                expectEquals (stateOfUser (*user), before, c.lock);

                // With every lock free the same element applies whole.
                expect (user->loadFromXml (element.get(), {}, &list), c.lock);
                expectEquals (user->getName(), juce::String ("Changed"), c.lock);
                expectEquals (user->getChannelSettingsList().getNumberOfInputs(), 2, c.lock);
            }
        }
    }
};

static RscUserStagedLoadTests rscUserStagedLoadTests;
