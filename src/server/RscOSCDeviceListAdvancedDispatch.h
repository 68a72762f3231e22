#pragma once

#include "ClientIdentity.h"
#include "RscOSCDeviceListAdvanced.h"

// What the engine's dispatcher works out for one received message, shared by its stages
// (admission, connection messages, control commands, propagation).
struct DispatchContext
{
    DispatchContext (const juce::String& s, const oscpkt::Message& m, const OscAddress& a, bool r,
                     const PasswordCheckQueue::Result* c)
        : source (s), message (m), address (a), relayed (r), checked (c)
    {
    }

    const juce::String& source;
    const oscpkt::Message& message;
    const OscAddress& address;
    const bool relayed;
    const PasswordCheckQueue::Result* const checked; // the message's password check, once run

    juce::IPAddress sourceAddress {};
    // Run by the engine on a client's behalf, with the rights captured when it asked.
    bool delegated = false;
    ClientIdentity::DelegatedRights delegatedRights {};
    juce::String key {};
    juce::String kind {};
    RscOSCDeviceList::DevicePtr record {};
    bool recordIsWaiting = false;

    bool parserAccepted = false;
    bool handledFlag = true;
    bool ended = false;          // a branch ended the processing: no hand-over, no propagation
    bool handledLocally = false;
    bool disconnected = false;   // the client asked to be dropped
    int relayModeLimit = 1000;
    RscOSCDevice::MessageList pendingMessages {};

    bool is (const OscAddress& constant) const { return address == constant; }
    bool isUnder (const char* prefix) const { return oscpkt::partialPatternMatch (message.addressPattern(), prefix); }
    bool isExactly (const char* text) const { return message.addressPattern() == text; }
};

// The addresses of the dispatcher that the address table does not hold.
namespace DispatchAddresses
{
    constexpr const char* switchedUser = "/VORNAapp/control/SwitchedUser";
    constexpr const char* disconnect = "/VORNAapp/disconnect";
    constexpr const char* shouldReconnect = "/VORNAapp/control/ShouldReconnect";
    constexpr const char* pingReply = "/Vq/Ping";
    constexpr const char* controlDisconnect = "/VORNAgorvel/control/Disconnect";
    constexpr const char* userInfoReply = "/VORNAapp/user/UserInfo";
    constexpr const char* guiUserName = "VORNAgorvelGUI";
}

namespace DispatchTexts
{
    constexpr const char* passwordNecessary = "Password necessary to access SHOW and ADMIN mode.";
    constexpr const char* insufficientRightsPrefix = "Insufficient rights for ";
}
