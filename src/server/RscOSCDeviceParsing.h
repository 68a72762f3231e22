#pragma once

// Shared by the parser files of RscOSCDevice only: the state of one parse and the
// argument reader of the control namespace.

#include "RscOSCDevice.h"
#include "messaging/VornaLog.h"
#include "model/RscUserList.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

struct RscOSCDevice::ParseContext
{
    const juce::String& source;
    const oscpkt::Message& message;
    const OscAddress& address;
    const bool relayed;
    RscOSCDeviceList* const ownerList;
    MessageList* const pending;
    const std::string& addressText;

    void addPending (const oscpkt::Message& m) const
    {
        if (pending != nullptr && m.isOk() && ! m.addressPattern().empty())
            pending->push_back (m);
    }
};

namespace RscOSCDeviceParsing
{
    using Argument = oscpkt::Message::Argument;

    // Reads arguments in order. A missing or mistyped argument reads as 0, false or the
    // empty text and stops the reading: every later read fails too.
    class Arguments
    {
    public:
        explicit Arguments (const oscpkt::Message& m) : args (m.getArguments()) {}

        size_t size() const noexcept { return args.size(); }
        size_t remaining() const noexcept { return failed || index >= args.size() ? 0 : args.size() - index; }
        bool ok() const noexcept { return ! failed; }
        char nextType() const noexcept { return remaining() > 0 ? args[index].type : 0; }

        bool nextIsInt() const noexcept { return isIntType (nextType()); }
        bool nextIsFloat() const noexcept { return isFloatType (nextType()); }
        bool nextIsNumber() const noexcept { return nextIsInt() || nextIsFloat(); }
        bool nextIsBool() const noexcept { return nextType() == 'T' || nextType() == 'F'; }
        bool nextIsBoolLike() const noexcept { return nextIsBool() || nextIsInt(); }
        // A text argument that is valid UTF-8; anything else counts as mistyped, because the
        // framework's text class must never be built from broken UTF-8.
        bool nextIsString() const noexcept
        {
            if (nextType() != 's' && nextType() != 'S')
                return false;

            const auto& text = args[index].text;
            return juce::CharPointer_UTF8::isValidString (text.c_str(), (int) text.size())
                   && std::strlen (text.c_str()) == text.size();
        }

        // Without arguments a parameter is a query; a text where a number belongs is
        // answered like one, and so is anything but a text where a text belongs.
        bool isNumberQuery() const noexcept { return size() == 0 || nextIsString(); }
        // Clients append their identifier as the last argument, so a text parameter whose only
        // argument is the identifier of the asking client is a query too, not a rename to it.
        bool isTextQuery (const juce::String& clientKey) const noexcept
        {
            if (size() == 0 || ! nextIsString())
                return true;

            return size() == 1 && clientKey.isNotEmpty() && juce::String::fromUTF8 (args[0].text.c_str()) == clientKey;
        }

        int popInt()
        {
            if (const auto* a = take (nextIsInt()))
                return (int) a->intValue;
            return 0;
        }

        // A float; an integer is taken as its value.
        float popFloat()
        {
            if (const auto* a = take (nextIsNumber()))
                return isFloatType (a->type) ? (float) a->floatValue : (float) a->intValue;
            return 0.0f;
        }

        bool popBool()
        {
            if (const auto* a = take (nextIsBool()))
                return a->type == 'T';
            return false;
        }

        // A bool, or an int where 1 and above mean true.
        bool popBoolLike()
        {
            if (nextIsInt())
                return popInt() >= 1;
            return popBool();
        }

        juce::String popString()
        {
            if (const auto* a = take (nextIsString()))
                return juce::String::fromUTF8 (a->text.c_str(), (int) a->text.size());
            return {};
        }

        // Optional arguments: read only when present with the right type.
        float optionalFloat (float fallback) { return nextIsNumber() ? popFloat() : fallback; }
        bool optionalBool (bool fallback) { return nextIsBool() ? popBool() : fallback; }
        bool optionalBoolLike (bool fallback) { return nextIsBoolLike() ? popBoolLike() : fallback; }
        int optionalInt (int fallback) { return nextIsInt() ? popInt() : fallback; }

    private:
        static bool isIntType (char t) noexcept { return t == 'i' || t == 'h'; }
        static bool isFloatType (char t) noexcept { return t == 'f' || t == 'd'; }

        const Argument* take (bool typeMatches)
        {
            if (failed || index >= args.size() || ! typeMatches)
            {
                failed = true;
                return nullptr;
            }
            return &args[index++];
        }

        const std::vector<Argument>& args;
        size_t index = 0;
        bool failed = false;
    };

    // The answer address of a query: "/Vg/" becomes "/Vq/".
    inline std::string toQueryAddress (const std::string& address)
    {
        if (address.rfind ("/Vg/", 0) == 0)
            return "/Vq/" + address.substr (4);
        return address;
    }

    inline float dbToGain (float dB) { return std::pow (10.0f, dB / 20.0f); }

    // Texts of this many UTF-8 bytes or more are refused for names, icons and colours.
    constexpr size_t maxTextBytes = 31;

    inline bool isTextTooLong (const juce::String& text)
    {
        return text.getNumBytesAsUTF8() >= maxTextBytes;
    }

    // The default step of the group level commands.
    float getDefaultGroupStepDb();
}

// Runs operation on every user of the user list; false without a user list. The users
// are held for the walk and each user's channels (the write side: operations change them)
// while the operation runs on it; a user
// whose channels stay busy is skipped with a time-out line.
template <typename Operation>
bool RscOSCDevice::forEachUser (Operation&& operation)
{
    if (userList == nullptr)
        return false;

    const RscUserList::UsersHold usersHold (userList);
    if (! usersHold.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return true;
    }

    for (int i = 0, n = userList->size(); i < n; ++i)
        if (auto* u = userList->getUser (i))
        {
            const auto channelsHold = u->getChannelSettingsList().holdChannelsForChange (2000);
            if (! channelsHold.isEntered())
            {
                VORNA_LOG_TIMEOUT ("INFO: ");
                continue;
            }

            operation (*u);
        }

    return true;
}

