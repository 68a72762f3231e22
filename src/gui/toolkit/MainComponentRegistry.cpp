/*
 * Keeps one process-wide list that links main components, their JUCE components and their
 * connections, and answers lookups by any of these. Every access takes the same lock, and the
 * lookups treat an entry as gone once its component is deleted, even before remove() is called.
 * Returned pointers are used after the lock is released, so callers must make sure the window
 * outlives that use.
 */
#include "MainComponentRegistry.h"

#include "messaging/RscCriticalSection.h"

namespace
{
    struct Entry
    {
        // This raw pointer does not notice deletion; check component before using it.
        MainVORNAappComponent* main = nullptr;
        juce::Component::SafePointer<juce::Component> component;
        const OscMsgSenderAdvanced* connection = nullptr;
    };

    struct Registry
    {
        RscCriticalSection lock;
        std::vector<Entry> entries;
    };

    Registry& getRegistry()
    {
        // Created on first use, so it is ready even for calls made during static initialisation.
        static Registry registry;
        return registry;
    }

    using Lock = juce::GenericScopedLock<RscCriticalSection>;
}

void MainComponentRegistry::add (MainVORNAappComponent& main, juce::Component& component,
                                 OscMsgSenderAdvanced* connection)
{
    auto& r = getRegistry();
    const Lock sl (r.lock);
    r.entries.push_back ({ &main, juce::Component::SafePointer<juce::Component> (&component), connection });
}

int MainComponentRegistry::remove (const MainVORNAappComponent& main)
{
    auto& r = getRegistry();
    const Lock sl (r.lock);
    const auto before = r.entries.size();
    r.entries.erase (std::remove_if (r.entries.begin(), r.entries.end(),
                                     [&] (const Entry& e) { return e.main == &main; }),
                     r.entries.end());
    return (int) (before - r.entries.size());
}

int MainComponentRegistry::size()
{
    auto& r = getRegistry();
    const Lock sl (r.lock);
    // Entries with a deleted component count too, so at() can return null for an index below this
    // size.
    return (int) r.entries.size();
}

MainVORNAappComponent* MainComponentRegistry::at (int index)
{
    auto& r = getRegistry();
    const Lock sl (r.lock);

    if (index < 0 || index >= (int) r.entries.size())
        return nullptr;

    const auto& e = r.entries[(size_t) index];
    return e.component != nullptr ? e.main : nullptr;
}

MainVORNAappComponent* MainComponentRegistry::findByComponent (const juce::Component* component)
{
    if (component == nullptr)
        return nullptr;

    auto& r = getRegistry();
    const Lock sl (r.lock);

    for (auto& e : r.entries)
        if (e.component != nullptr && e.component.getComponent() == component)
            return e.main;

    return nullptr;
}

MainVORNAappComponent* MainComponentRegistry::findByConnection (const OscMsgSenderAdvanced* connection)
{
    // An entry may hold a null connection, which a null argument would otherwise match.
    if (connection == nullptr)
        return nullptr;

    auto& r = getRegistry();
    const Lock sl (r.lock);

    for (auto& e : r.entries)
        if (e.component != nullptr && e.connection == connection)
            return e.main;

    return nullptr;
}

MainVORNAappComponent* MainComponentRegistry::findEnclosing (const juce::Component* component)
{
    // The lock is taken anew for each parent, not held over the walk.
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* main = findByComponent (c))
            return main;

    return nullptr;
}

void MainComponentRegistry::forEach (const std::function<void (MainVORNAappComponent&)>& fn)
{
    std::vector<Entry> copy;
    {
        auto& r = getRegistry();
        const Lock sl (r.lock);
        copy = r.entries;
    }

    // Liveness is tested just before each call, because an earlier fn may have deleted a window.
    // Entries that fn adds are not visited.
    for (auto& e : copy)
        if (e.component != nullptr)
            fn (*e.main);
}

void MainComponentRegistry::forEachLocked (const std::function<void (MainVORNAappComponent&)>& fn)
{
    auto& r = getRegistry();
    const Lock sl (r.lock);

    // An index stays usable if fn adds an entry and the vector reallocates; an iterator would not.
    for (size_t i = 0; i < r.entries.size(); ++i)
        if (r.entries[i].component != nullptr)
            fn (*r.entries[i].main);
}
