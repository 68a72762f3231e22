#pragma once

#include "ClientIdentity.h"
#include "RscOSCDeviceListAdvanced.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/UntrustedXml.h"

#include <cstring>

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

// The command arguments of a control message, read by index; a missing or mistyped one
// gives the fallback.
namespace DispatchArguments
{
    // The trailing client identifier is not a command argument.
    inline size_t countCommandArguments (const oscpkt::Message& message)
    {
        const auto& args = message.getArguments();
        return getTrailingIdArgument (message).isNotEmpty() && ! args.empty() ? args.size() - 1 : args.size();
    }

    inline const oscpkt::Message::Argument* argumentAt (const oscpkt::Message& message, size_t index)
    {
        return index < countCommandArguments (message) ? &message.getArguments()[index] : nullptr;
    }

    inline bool isIntArgument (const oscpkt::Message::Argument* a) { return a != nullptr && (a->type == 'i' || a->type == 'h'); }
    // A text that is valid UTF-8 without a null inside; anything else reads as missing.
    inline bool isStringArgument (const oscpkt::Message::Argument* a)
    {
        return a != nullptr && (a->type == 's' || a->type == 'S') && std::strlen (a->text.c_str()) == a->text.size()
               && isValidUtf8Bytes (a->text.c_str(), a->text.size());
    }
    inline bool isBoolArgument (const oscpkt::Message::Argument* a) { return a != nullptr && (a->type == 'T' || a->type == 'F'); }

    inline int intAt (const oscpkt::Message& m, size_t i, int fallback)
    {
        auto* a = argumentAt (m, i);
        return isIntArgument (a) ? (int) a->intValue : fallback;
    }

    inline juce::String stringAt (const oscpkt::Message& m, size_t i, const juce::String& fallback = {})
    {
        auto* a = argumentAt (m, i);
        return isStringArgument (a) ? juce::String::fromUTF8 (a->text.c_str(), (int) a->text.size()) : fallback;
    }
}
