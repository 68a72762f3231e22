/*
 * Keeps one juce::AudioDeviceManager, made on demand, behind a mutex that creation, lookup and
 * removal share.
 */
#include "SharedAudioDeviceManager.h"

#include <memory>
#include <mutex>

namespace
{
    std::mutex managerMutex;
    std::unique_ptr<juce::AudioDeviceManager> sharedManager;
}

juce::AudioDeviceManager* getSharedAudioDeviceManager()
{
    const std::lock_guard<std::mutex> hold (managerMutex);
    if (sharedManager == nullptr)
        sharedManager = std::make_unique<juce::AudioDeviceManager>();
    return sharedManager.get();
}

juce::AudioDeviceManager* getSharedAudioDeviceManagerIfCreated()
{
    const std::lock_guard<std::mutex> hold (managerMutex);
    return sharedManager.get();
}

void deleteSharedAudioDeviceManager()
{
    // Declared outside the locked scope, so the manager is destroyed after the mutex is released
    // and its shutdown cannot block the getters.
    std::unique_ptr<juce::AudioDeviceManager> doomed;
    {
        const std::lock_guard<std::mutex> hold (managerMutex);
        doomed = std::move (sharedManager);
    }
}
