#pragma once

#include "messaging/OscPacket.h"
#include "messaging/RscCriticalSection.h"

#include <juce_core/juce_core.h>
#include <juce_osc/juce_osc.h>

#include <memory>
#include <vector>

class OscMsgSender;
class OscMsgSenderAdvanced;
class RscOSCRemoteDevice;

// One rule of a translator's dictionary: which incoming addresses it applies to (its Source,
// an OSC address pattern, and its filters), how it builds the outgoing message (its Target
// and its arguments) and which translator variables it sets afterwards (its assignments).
//
// Its texts are written in a small pattern language: (adN) is segment N of the incoming
// address, (arN) its argument N, <name> a translator variable, (v,lin2rin) and its kin map
// a channel number through the translator's maps, sums and differences inside one path
// element are evaluated, and (a--b;word) expands into one message per number of the range.
// Every loop over a text is bounded; everything the console sends is untrusted.
class OscDictionary
{
public:
    // One Arg, Filter or Assign child of a rule.
    struct Entry
    {
        juce::String Name, Type, Value;
        juce::var Offset;
        float Scale = 1.0f;
    };

    using EntryList = std::vector<Entry>;
    using MessageList = std::vector<std::unique_ptr<oscpkt::Message>>;
    using Map = std::vector<int>;

    /** Builds a rule. A Source that is not a valid OSC address pattern throws the framework's
        juce::OSCFormatError; the dictionary reader catches it and reports the rule as broken. */
    OscDictionary (const juce::String& source, const juce::String& target, EntryList args, EntryList filters,
                   EntryList assigns, bool sendToGorvel, bool sendToConsole, bool sendToApp, Map* inputMap,
                   Map* outputMap, RscOSCRemoteDevice* owner);

    // Waits for a running match or translation to end.
    ~OscDictionary();

    /** Whether the Source matches the address and every filter holds. */
    bool match (const juce::OSCAddress& address, const juce::Array<juce::var>& args, OscMsgSenderAdvanced* connection);

    /** Builds and sends the rule's message(s) and runs the assignments; returns the messages
        for the application (none when the Source does not match or a mapped channel does not
        exist). The caller tests the filters with match first. */
    MessageList translate (const juce::OSCAddress& address, const juce::Array<juce::var>& args,
                           OscMsgSenderAdvanced* connection, OscMsgSender* consoleSender, bool relayed,
                           const juce::IPAddress& processorAddress, int processorPort, int processorLimit,
                           const juce::IPAddress& consoleAddress, int consolePort, int consoleLimit);

    /** Maps v when the text ends with a mapping word (",lin2rin)" and its kin), replacing the
        word by ")"; false (nothing changed) when it ends with none. */
    bool applyChannelMapping (int& value, juce::String& text) const;

    /** A built-in variable ("V:q_CurrentUser" and its kin) or the owner's variable of that name;
        without a value the empty text (emptyWhenUnknown) or the name itself. */
    juce::String resolveVariable (const juce::String& name, bool emptyWhenUnknown, OscMsgSenderAdvanced* connection) const;

    /** The rule as a "Word" element. */
    std::unique_ptr<juce::XmlElement> createXml() const;

    juce::String getSourceText() const { return source.toString(); }
    juce::String getTarget() const;
    const EntryList& getArgs() const noexcept { return args; }
    const EntryList& getFilters() const noexcept { return filters; }
    const EntryList& getAssigns() const noexcept { return assigns; }
    bool sendsToGorvel() const noexcept { return sendToGorvel; }
    bool sendsToConsole() const noexcept { return sendToConsole; }
    bool sendsToApp() const noexcept { return sendToApp; }

    // Bounds of what a rule's texts can grow to or ask for.
    static constexpr int maxTextLength = 4096;
    static constexpr int maxExpressionLength = 256;
    static constexpr int maxExpressionDepth = 32;
    static constexpr int unmapped = 999;

private:
    bool runFilter (const Entry& filter, const juce::StringArray& segments, const juce::Array<juce::var>& args,
                    OscMsgSenderAdvanced* connection);
    bool translateLocked (const juce::OSCAddress& address, const juce::StringArray& segments,
                          const juce::Array<juce::var>& args, OscMsgSenderAdvanced* connection,
                          OscMsgSender* consoleSender, bool relayed, const juce::IPAddress& processorAddress,
                          int processorPort, int processorLimit, const juce::IPAddress& consoleAddress,
                          int consolePort, int consoleLimit, MessageList& result, int depth);
    bool addArgument (const Entry& entry, const juce::StringArray& segments, const juce::Array<juce::var>& args,
                      OscMsgSenderAdvanced* connection);
    void runAssignments (const juce::StringArray& segments, const juce::Array<juce::var>& args,
                         OscMsgSenderAdvanced* connection);
    juce::String substituteVariables (juce::String text, bool emptyWhenUnknown, OscMsgSenderAdvanced* connection) const;

    const juce::OSCAddressPattern source;
    juce::String target;
    const EntryList args, filters, assigns;
    oscpkt::Message message;
    const bool sendToGorvel, sendToConsole, sendToApp;
    Map* const inputMap;
    Map* const outputMap;
    RscOSCRemoteDevice* const owner;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscDictionary)
};

/** The incoming address prepared for the rules: every "?" replaced by "$". Throws the
    framework's juce::OSCFormatError for an address that no rule can match. */
juce::OSCAddress makeIncomingAddress (const juce::String& addressText);

/** The segments of an incoming address as the placeholders count them. */
juce::StringArray getAddressSegments (const juce::String& addressText);

namespace RemoteExpression
{
    /** Evaluates an arithmetic text with the framework's expression class: the empty text is 0,
        names make the whole value 0. False for a parse error, a text over 256 characters or
        nested deeper than 32, and a value that is not finite. */
    bool evaluate (const juce::String& text, double& result);

    /** The same, rounded to the nearest integer (a half to the even one); a value outside the
        int range is a parse error. */
    bool evaluateInt (const juce::String& text, int& result);
}

// Fader position (0..1) and gain in dB under a power law of exponent s between the linear
// gains m and M.
float skewedPositionToDb (float position, float exponent, float lowest, float highest);
float dbToSkewedPosition (float db, float exponent, float lowest, float highest);
