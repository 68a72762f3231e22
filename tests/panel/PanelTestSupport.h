#pragma once

#include "AppSettingScopes.h"
#include "TestHelpers.h"
#include "client/ClientTestSupport.h"
#include "messaging/UdpTestReceiver.h"
#include "panel/VornaController.h"

// The settings the front panel reads, absent for a scope and put back at its end.
struct ScopedPanelSettings : ScopedAppSettings
{
    ScopedPanelSettings()
        : ScopedAppSettings ({ "PvrxDisplayDim", "PvrxStartMixBank", "PvrxLastActiveMixBank",
                               "PvrxLocalConfigMenuAvailable", "PvrxGroupAvailable", "PvrxGroupLock", "PvrxAllChannels",
                               "PvrxMuteSoloAvailable", "PvrxChannelConfigAvailable", "PvrxAmbAuxCtrl", "PvrxSaveLoad",
                               "ExclusiveSolo", "LockToMix", "DanteFollowName", "DisplayContrast", "PvrxAutoUnmute" },
                             true)
    {
    }
};

// The float arguments of a recorded message.
inline std::vector<float> floatsOf (const oscpkt::Message& m)
{
    std::vector<float> values;
    auto reader = m.arg();
    while (reader.nbArgRemaining() > 0)
    {
        if (reader.isFloat())
        {
            float v = 0;
            reader.popFloat (v);
            values.push_back (v);
        }
        else
        {
            reader.pop();
        }
    }
    return values;
}

inline juce::String firstStringOf (const oscpkt::Message& m)
{
    auto reader = m.arg();
    std::string s;
    if (reader.nbArgRemaining() > 0 && reader.isStr())
        reader.popStr (s);
    return juce::String::fromUTF8 (s.c_str());
}

// The OSC messages among the datagrams a receiver kept.
inline std::vector<oscpkt::Message> messagesOf (const std::vector<std::vector<char>>& datagrams)
{
    std::vector<oscpkt::Message> messages;
    for (auto& d : datagrams)
    {
        oscpkt::PacketReader reader (d.data(), d.size());
        while (auto* m = reader.popMessage())
            messages.push_back (*m);
    }
    return messages;
}

// A controller over a recording connection whose screens the test builds; its timer is
// stopped, so that ticks happen when the test calls them.
struct ControllerFixture
{
    explicit ControllerFixture (VornaController::ScreenBuilder builder = {}, bool connected = true)
    {
        if (connected)
            connection.setConnectionState (true, true, {});
        controller = std::make_unique<VornaController> (&user, nullptr, &connection, std::move (builder));
        controller->juce::MultiTimer::stopTimer (VornaController::timerId);
    }

    void input (const oscpkt::Message& m)
    {
        controller->addMessage (m);
        controller->updateFromState (true);
    }

    void input (const char* address) { input (oscpkt::Message (address)); }

    RecordingConnection connection;
    RscUser user;
    std::unique_ptr<VornaController> controller;
};

// The mix-element settings, absent for a scope and put back at its end.
struct ScopedMixElementSettings : ScopedAppSettings
{
    ScopedMixElementSettings()
        : ScopedAppSettings ({ "ExclusiveSolo", "PvrxAutoUnmute", "PvrxAutoMoreMe", "PvrxShowDecibels", "ChannelGainStepdB",
                               "GroupGainStepdB", "ChPeakGainDB", "MasterPeakGainDB", "PvrxRelativeGroups",
                               "PvrxLocalConfigMenuAvailable", "PvrxGroupAvailable", "PvrxLastShowFileNumber",
                               "PvrxAmbAuxCtrl", "PvrxSaveLoad", "PvrxGroupLock", "PvrxStartMixBank", "PvrxLastActiveMixBank",
                               "PvrxMuteSoloAvailable", "PvrxFactoryTest" },
                             true)
    {
    }
};

// A controller over a recording connection (firmware 5.6.12 unless told otherwise) bound to
// a mix of n channels "Ch 1".. in 8 groups, channel i in group (i - 1) % 8, all at 0 dB.
struct PanelMixFixture : ControllerFixture
{
    explicit PanelMixFixture (int channels = 3, VornaController::ScreenBuilder builder = {}, bool connected = true)
        : ControllerFixture (std::move (builder), connected)
    {
        connection.setUnitVersion (5, 6, 12);
        user.setName ("Mix One", false, false);
        user.setNumberOfGroups (8, false);
        for (int i = 1; i <= channels; ++i)
        {
            auto* c = user.addChannel ("Ch " + juce::String (i), i);
            c->setGroup ((i - 1) % 8);
            c->setChannelGainDb (0.0f);
        }
        // Listed in number order (each addition sorts the new channel first).
        for (int i = 1; i <= channels; ++i)
            channel (i).setIndex (i - 1);
        user.getChannelSettingsList().sortByIndex();
        connection.clearSent();
    }

    RscUsersChannelSettings& channel (int number) { return *user.getChannelSettingsList().getChannelByNumber (number); }

    std::vector<RecordingConnection::Sent> sent() const { return connection.getSent(); }
    juce::StringArray addresses() const { return connection.getAddresses(); }
};

// The element in a slot of the controller as that class; null when it is another.
template <typename Element>
Element* slotAs (VornaController& c, int slot)
{
    Element* found = nullptr;
    c.withSlots ([&] (VornaController::Slots& slots) { found = dynamic_cast<Element*> (slots[slot]); });
    return found;
}
