/*
 * Applies one translation rule to incoming OSC messages: match tells whether address and filters
 * fit, translate builds the target message and sends or returns it. The target text passes through
 * variables in angle brackets, placeholders for address parts (adN) and arguments (arN), channel
 * mapping, and last sums and differences. The members target and message are working space during
 * a translation, so the public methods hold lock and the private helpers rely on it. Assignments
 * run at the end and write the owner's variables, which later messages can read. Fixed limits on
 * passes, length and depth bound the work.
 */
#include "OscDictionary.h"

#include "RscOSCRemoteDevice.h"
#include "client/OscMsgSenderAdvanced.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"

#include <cmath>
#include <limits>
#include <set>

namespace
{
    // Each substitution loop ends after this many passes, so a variable that refers to itself
    // cannot keep it running.
    constexpr int maxPasses = 10;
    constexpr int maxRangeDepth = 3;
    // Input map entries above this number are groups: 386 is group 2, while 384 and below are
    // inputs.
    constexpr int groupOffset = 384;
    constexpr int highestChannel = 998;
    constexpr juce::uint32 mapLockMs = 500;
    const char* const unknownVariableText = "<UNKNOWN#?!>";

    // When x is missing, afterFirst gives an empty text and the other three give the whole text;
    // the cuts below rely on both.
    juce::String afterFirst (const juce::String& t, const juce::String& x) { return t.fromFirstOccurrenceOf (x, false, false); }
    juce::String beforeFirst (const juce::String& t, const juce::String& x) { return t.upToFirstOccurrenceOf (x, false, false); }
    juce::String afterLast (const juce::String& t, const juce::String& x) { return t.fromLastOccurrenceOf (x, false, false); }
    juce::String beforeLast (const juce::String& t, const juce::String& x) { return t.upToLastOccurrenceOf (x, false, false); }

    // Texts that grow by substitution stop at the bound.
    void limitLength (juce::String& text)
    {
        if (text.length() > OscDictionary::maxTextLength)
            text = text.substring (0, OscDictionary::maxTextLength);
    }

    // One pass over the text, stopping at the bound: a value with many references to itself
    // cannot make the work grow beyond the bound's size.
    void replaceAll (juce::String& text, const juce::String& what, const juce::String& with)
    {
        if (what.isEmpty() || ! text.contains (what))
            return;

        juce::String result;
        result.preallocateBytes ((size_t) OscDictionary::maxTextLength * 4);
        int from = 0, length = 0;
        for (int at = text.indexOf (what); at >= 0 && length < OscDictionary::maxTextLength; at = text.indexOf (from, what))
        {
            const auto before = text.substring (from, at);
            result += before;
            result += with;
            length += before.length() + with.length();
            from = at + what.length();
        }

        if (length < OscDictionary::maxTextLength)
            result += text.substring (from);

        text = result;
        limitLength (text);
    }

    // Casting a double outside the range of int is undefined, so 3e9 becomes 2147483647 here. NaN
    // and infinity become 0, and fractions are cut off: 2.7 gives 2.
    int toIntSaturated (double value)
    {
        if (! std::isfinite (value))
            return 0;
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), value);
    }

    // An offset may be a text or a number. For the text "2.6" this gives 2.6, offsetAsInteger
    // gives 2 and roundedOffset gives 3.
    double offsetAsNumber (const juce::var& offset)
    {
        return offset.isString() ? offset.toString().getDoubleValue() : (double) offset;
    }

    int offsetAsInteger (const juce::var& offset)
    {
        return offset.isString() ? offset.toString().getIntValue() : toIntSaturated ((double) offset);
    }

    int roundedOffset (const juce::var& offset)
    {
        return toIntSaturated (std::nearbyint (offsetAsNumber (offset)));
    }

    // The one character after the first occurrence of the marker, read as a number.
    int placeholderNumber (const juce::String& text, const juce::String& marker)
    {
        // Only one digit is read, so placeholders reach from 1 to 9. 0 means no marker or no digit
        // after it, which the caller treats as out of range.
        const int at = text.indexOf (marker);
        return at < 0 ? 0 : juce::String::charToString (text[at + marker.length()]).getIntValue();
    }

    // (adN) or, when the text holds none, (arN) with one digit N: every such reference loses
    // its marker and keeps its parenthesis.
    void substitutePlaceholder (juce::String& text, const juce::StringArray& segments, const juce::Array<juce::var>& args)
    {
        // One call handles one number of one kind. With "/ch/5" as the address, "(ad2,lin2rin)"
        // becomes "(5,lin2rin)"; a number beyond the list leaves the text unchanged.
        if (text.contains ("(ad"))
        {
            const int n = placeholderNumber (text, "(ad");
            if (n >= 1 && n <= segments.size())
                replaceAll (text, "(ad" + juce::String (n), "(" + segments[n - 1]);
        }
        else if (text.contains ("(ar"))
        {
            const int n = placeholderNumber (text, "(ar");
            if (n >= 1 && n <= args.size())
                replaceAll (text, "(ar" + juce::String (n), "(" + args.getReference (n - 1).toString());
        }
    }

    // The index after the last marker and before the last ")" (and, when asked, before the
    // last ","), from 0.
    int placeholderIndex (const juce::String& name, const juce::String& marker, bool cutBeforeComma)
    {
        auto text = beforeLast (afterLast (name, marker), ")");
        if (cutBeforeComma)
            text = beforeLast (text, ",");
        return text.getIntValue() - 1;
    }

    // Sums or differences inside one path element, each replaced by its value; a parse error
    // ends the step. limit may change the value and returns false to end the step.
    template <typename Limit>
    void evaluateOperators (juce::String& text, const juce::String& op, bool stopOnLeadingOp, Limit&& limit)
    {
        // The expression is the whole path element around the first operator: "/ch/3+2/level"
        // yields "3+2" and becomes "/ch/5/level". Other places with the same expression are
        // replaced too, and the next pass takes what is left.
        for (int pass = 0; pass < maxPasses && text.contains (op); ++pass)
        {
            // A leading minus is the sign of a finished number such as "-5", not a difference to
            // work out.
            if (stopOnLeadingOp && text.startsWith (op))
                return;

            const int at = text.indexOf (op);
            const int start = text.substring (0, at).lastIndexOf ("/") + 1;
            const auto rest = text.substring (at + 1);
            const int end = rest.indexOf ("/");
            const auto expression = text.substring (start, at + 1) + (end < 0 ? rest : rest.substring (0, end));

            int value = 0;
            if (! RemoteExpression::evaluateInt (expression, value))
                return;

            const bool goOn = limit (value);
            replaceAll (text, expression, juce::String (value));
            if (! goOn)
                return;
        }
    }

    void evaluateSumsAndDifferences (juce::String& text, bool stopOnLeadingMinus)
    {
        auto unlimited = [] (int&) { return true; };
        evaluateOperators (text, "+", false, unlimited);
        evaluateOperators (text, "-", stopOnLeadingMinus, unlimited);
    }

    // Bounded log of assignments refused for their size: one line a minute.
    void logRefusedAssignment (const juce::String& what)
    {
        static std::atomic<juce::uint32> lastLog { 0 };
        // 0 in lastLog means never logged, so now is at least 1. The unsigned difference stays
        // right when the counter wraps, and of several threads only the one whose exchange
        // succeeds writes the line.
        const auto now = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter());
        auto last = lastLog.load();
        if ((last == 0 || now - last >= 60000) && lastLog.compare_exchange_strong (last, now))
            VornaLog::write ("INFO: Remote assignment skipped: " + what);
    }

    constexpr int maxVariables = 10000;
    constexpr int maxVariableNameLength = 256;
}

//==============================================================================
bool RemoteExpression::evaluate (const juce::String& text, double& result)
{
    // Empty text counts as a valid 0, and a failure leaves result at 0 as well, so callers that
    // ignore the return value still get a defined number.
    result = 0.0;
    if (text.isEmpty())
        return true;

    if (text.length() > OscDictionary::maxExpressionLength)
        return false;

    // The expression parser works by recursion, so deep nesting is refused before it sees the
    // text.
    int depth = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p == '(' && ++depth > OscDictionary::maxExpressionDepth)
            return false;
        if (*p == ')')
            --depth;
    }

    juce::String error;
    const juce::Expression expression (text, error);
    if (error.isNotEmpty())
        return false;

    const double value = expression.evaluate();
    if (! std::isfinite (value))
        return false;

    result = value;
    return true;
}

bool RemoteExpression::evaluateInt (const juce::String& text, int& result)
{
    double value = 0.0;
    result = 0;
    if (! evaluate (text, value))
        return false;

    // Rounding comes before the range check, so a value that rounds out of range is refused too.
    // Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
    value = std::nearbyint (value);
    if (value < (double) std::numeric_limits<int>::min() || value > (double) std::numeric_limits<int>::max())
        return false;

    result = (int) value;
    return true;
}

// Raises the position to 1/s, maps it onto the gain range m to M and converts to dB. With s = 0.5,
// m = 0 and M = 1, position 0.5 gives gain 0.25 and about -12 dB. Position 0 gives gain 0, which
// has no logarithm and becomes the floor of -300.
float skewedPositionToDb (float p, float s, float m, float M)
{
    if (s != 1.0f && p > 0.0f)
        p = std::pow (p, 1.0f / s);

    const float g = (M - m) * p + m;
    if (! (g > 0.0f))
        return -300.0f;

    return juce::jmax (-300.0f, 20.0f * std::log10 (g));
}

// The inverse of skewedPositionToDb: -12.04 dB with s = 0.5 and the range 0 to 1 is gain 0.25 and
// position 0.5. At -100 dB or less the gain is taken as 0. M must differ from m, since their
// difference is the divisor.
float dbToSkewedPosition (float d, float s, float m, float M)
{
    const float g = d > -100.0f ? std::pow (10.0f, d * 0.05f) : 0.0f;
    const float q = (g - m) / (M - m);
    return s != 1.0f ? std::pow (q, s) : q;
}

// An OSC address may not contain "?", a wildcard in patterns, and juce::OSCAddress throws on it. A
// "$" takes its place, so a dictionary source has to write "$" where the sender writes "?".
juce::OSCAddress makeIncomingAddress (const juce::String& addressText)
{
    return juce::OSCAddress (addressText.replaceCharacter ('?', '$'));
}

// "/ch/5/" gives "ch" and "5": trailing slashes are trimmed and the empty part before the first
// slash is removed, so (ad1) is "ch". Empty parts in the middle stay and keep their number.
juce::StringArray getAddressSegments (const juce::String& addressText)
{
    juce::StringArray segments;
    segments.addTokens (addressText.replaceCharacter ('?', '$').trimCharactersAtEnd ("/"), "/", "");
    if (! segments.isEmpty() && segments[0].isEmpty())
        segments.remove (0);
    return segments;
}

//==============================================================================
OscDictionary::OscDictionary (const juce::String& sourceText, const juce::String& targetText, EntryList argList,
                              EntryList filterList, EntryList assignList, bool toGorvel, bool toConsole, bool toApp,
                              Map* inputs, Map* outputs, RscOSCRemoteDevice* translator)
    : source (sourceText),
      target (targetText),
      args (std::move (argList)),
      filters (std::move (filterList)),
      assigns (std::move (assignList)),
      sendToGorvel (toGorvel),
      sendToConsole (toConsole),
      sendToApp (toApp),
      inputMap (inputs),
      outputMap (outputs),
      owner (translator)
{
    // owner is dereferenced without a check from here on and has to exist for as long as match or
    // translate may run. The maps may be null.
    jassert (owner != nullptr);
}

OscDictionary::~OscDictionary()
{
    const juce::ScopedLock sl (lock);
}

juce::String OscDictionary::getTarget() const
{
    // A range expansion replaces target for a while; the lock keeps that intermediate text from
    // being returned.
    const juce::ScopedLock sl (lock);
    return target;
}

//==============================================================================
bool OscDictionary::applyChannelMapping (int& v, juce::String& text) const
{
    // The position in this list is the kind used in the switch: 0 to 3 go through the input map, 4
    // and 5 through the output map.
    static const char* const endings[] = { ",lin2rin)", ",lin2rgrp)", ",rin2lin)", ",rgr2lin)", ",lout2rout)", ",rout2lout)" };

    int kind = -1;
    for (int i = 0; i < 6 && kind < 0; ++i)
        if (text.endsWith (endings[i]))
            kind = i;

    if (kind < 0)
        return false;

    // The word is removed even when the number turns out to be unmapped. The return value only
    // says that a mapping was asked for; callers have to check v themselves.
    text = text.replace (endings[kind], ")");

    const Map* map = kind < 4 ? inputMap : outputMap;
    // The maps change under the owner's variable lock; a lock that stays busy reads as no map.
    const RscLockTryGuard guard (owner->getVariableLock(), mapLockMs);
    if (! guard.isEntered())
        map = nullptr;

    auto findFirst = [map] (int value)
    {
        for (size_t i = 0; i < map->size(); ++i)
            if ((*map)[i] == value)
                return (int) i;
        return -1;
    };

    const bool inRange = map != nullptr && v >= 0 && (size_t) v < map->size();
    const int entry = inRange ? (*map)[(size_t) v] : unmapped;

    // With entry 5 of the input map at 12 and entry 6 at 386, lin2rin turns 5 into 12, lin2rgrp
    // turns 6 into 2, rin2lin turns 12 into 5 and rgr2lin turns 2 into 6. Asking lin2rin for 6
    // gives unmapped, as that entry is a group.
    switch (kind)
    {
        case 0: v = inRange && entry <= groupOffset ? entry : unmapped; break;
        case 1: v = inRange && entry > groupOffset && entry != unmapped ? entry - groupOffset : unmapped; break;
        case 2:
            if (map == nullptr) { v = unmapped; break; }
            if (const int i = findFirst (v); i >= 0) v = i <= groupOffset ? i : unmapped; else v = -1;
            break;
        case 3:
        {
            const int i = map != nullptr && v <= std::numeric_limits<int>::max() - groupOffset ? findFirst (v + groupOffset) : -1;
            v = i >= 0 ? i : unmapped;
            break;
        }
        case 4: v = inRange ? entry : unmapped; break;
        default:
            if (map == nullptr) { v = unmapped; break; }
            v = findFirst (v);
            break;
    }

    return true;
}

juce::String OscDictionary::resolveVariable (const juce::String& name, bool emptyWhenUnknown,
                                             OscMsgSenderAdvanced* connection) const
{
    const juce::String fallback = emptyWhenUnknown ? juce::String() : name;

    // The names listed here are computed at the time of the call and take precedence over stored
    // variables. Those that need a connection give the fallback without one, while another name
    // with this prefix is looked up like an ordinary variable.
    if (name.startsWith ("V:q_"))
    {
        if (name == "V:q_REMOTE_GRP_OFFSET") return juce::String (groupOffset);
        if (name == "V:q_REMOTE_MAX_CH")     return juce::String (owner->getNumChannels());
        if (name == "V:q_REMOTE_MAX_GRP")    return juce::String (owner->getNumGroups());
        if (name == "V:q_REMOTE_MAX_AUX")    return juce::String (owner->getNumAuxes());

        const bool needsConnection = name == "V:q_CurrentUser" || name == "V:q_ChPeakGaindB" || name == "V:q_ChPeakGain"
                                     || name == "V:q_syncMode" || name == "V:q_syncMaster";
        if (needsConnection)
        {
            if (connection == nullptr)
                return fallback;
            if (name == "V:q_CurrentUser")  return juce::String (connection->getSelectedOutput());
            if (name == "V:q_ChPeakGaindB") return juce::String (connection->getChannelPeakGainDb());
            if (name == "V:q_ChPeakGain")   return juce::String (connection->getChannelPeakGain());
            if (name == "V:q_syncMode")     return juce::String (connection->getDigiSyncDirection());
            return juce::String (connection->getDigiSyncMaster());
        }
    }

    return owner->getVariable (name, fallback);
}

juce::String OscDictionary::substituteVariables (juce::String text, bool emptyWhenUnknown, OscMsgSenderAdvanced* connection) const
{
    // Each pass replaces one name wherever it occurs. Values may contain references themselves,
    // which later passes resolve, so ten passes cover ten replacements in total, nested ones
    // included.
    for (int pass = 0; pass < maxPasses; ++pass)
    {
        const int open = text.indexOf ("<");
        const int firstClose = text.indexOf (">");
        if (open < 0 || firstClose < 0 || open > firstClose)
            break;

        const int close = text.indexOf (open, ">");
        const auto name = text.substring (open + 1, close);
        replaceAll (text, "<" + name + ">", resolveVariable (name, emptyWhenUnknown, connection));
    }

    return text;
}

//==============================================================================
bool OscDictionary::match (const juce::OSCAddress& address, const juce::Array<juce::var>& argList,
                           OscMsgSenderAdvanced* connection)
{
    const juce::ScopedLock sl (lock);

    if (! source.matches (address))
        return false;

    const auto segments = getAddressSegments (address.toString());
    for (auto& filter : filters)
        if (! runFilter (filter, segments, argList, connection))
            return false;

    return true;
}

// Compares a left side made from the filter's name with a right side made from its offset. With
// input map entry 5 at 12, the name "(ad2,lin2rin)", type "le" and offset 8, the address "/ch/5"
// asks for 12 <= 8 and is refused. An unknown variable becomes empty on the left but stays as its
// name on the right.
bool OscDictionary::runFilter (const Entry& filter, const juce::StringArray& segments, const juce::Array<juce::var>& argList,
                               OscMsgSenderAdvanced* connection)
{
    auto left = substituteVariables (filter.Name, true, connection);
    substitutePlaceholder (left, segments, argList);

    if (left.contains (","))
    {
        const auto expression = beforeFirst (afterFirst (left, "("), ",");
        int v = 0;
        if (RemoteExpression::evaluateInt (expression, v))
        {
            // The mapping must run before the replacement because it strips its word from left: in
            // "(2,lin2rin)" replacing the "2" first would also change the word.
            applyChannelMapping (v, left);
            replaceAll (left, expression, juce::String (v));
        }
    }

    if (left.contains ("("))
        left = beforeFirst (afterFirst (left, "("), ")");

    const double a = left.getFloatValue();

    auto right = substituteVariables (filter.Offset.toString(), false, connection);
    evaluateSumsAndDifferences (right, true);
    const double b = right.getFloatValue();

    // "==" compares numbers and "s==" texts, so "07" and "7" are equal only for "==". A type not
    // listed here means not equal.
    const auto& type = filter.Type;
    if (type == "lt")  return a < b;
    if (type == "le")  return a <= b;
    if (type == "gt")  return a > b;
    if (type == "ge")  return a >= b;
    if (type == "==")  return a == b;
    if (type == "sne") return left != right;
    if (type == "s==") return left == right;
    return ! (a == b);
}

//==============================================================================
OscDictionary::MessageList OscDictionary::translate (const juce::OSCAddress& address, const juce::Array<juce::var>& argList,
                                                     OscMsgSenderAdvanced* connection, OscMsgSender* consoleSender,
                                                     bool relayed, const juce::IPAddress& processorAddress,
                                                     int processorPort, int processorLimit,
                                                     const juce::IPAddress& consoleAddress, int consolePort,
                                                     int consoleLimit)
{
    // Filters are not checked here, so the caller has to ask match first.
    const juce::ScopedLock sl (lock);
    MessageList result;
    const auto segments = getAddressSegments (address.toString());

    if (! translateLocked (address, segments, argList, connection, consoleSender, relayed, processorAddress, processorPort,
                           processorLimit, consoleAddress, consolePort, consoleLimit, result, 0))
        result.clear();

    return result;
}

bool OscDictionary::translateLocked (const juce::OSCAddress& address, const juce::StringArray& segments,
                                     const juce::Array<juce::var>& argList, OscMsgSenderAdvanced* connection,
                                     OscMsgSender* consoleSender, bool relayed, const juce::IPAddress& processorAddress,
                                     int processorPort, int processorLimit, const juce::IPAddress& consoleAddress,
                                     int consolePort, int consoleLimit, MessageList& result, int depth)
{
    const auto savedTarget = target;
    if (! source.matches (address))
        return false;

    // Variables are resolved first, so the ends of a range may be variables.
    auto t = substituteVariables (target, false, connection);

    if (t.contains ("--"))
    {
        // Splits at the last "--". For "/ch/(1--3)/mute" first is 1, last is 3 and the whole
        // bracket is replaced, giving "/ch/3/mute", "/ch/2/mute" and "/ch/1/mute" in that order.
        // An earlier range in the same target is left to the nested call.
        const auto beforeRange = beforeLast (t, "--"), afterRange = afterLast (t, "--");
        const auto word = beforeLast (afterLast (afterRange, ";"), ")");
        int first = 0, last = -1;
        const bool ends = RemoteExpression::evaluateInt (afterLast (beforeRange, "("), first)
                          && RemoteExpression::evaluateInt (beforeFirst (beforeFirst (afterRange, ")"), ";"), last);
        const int position = beforeRange.lastIndexOf ("(");
        const int close = position >= 0 ? t.indexOf (position, ")") : -1;
        const int length = close >= 0 ? close - position + 1 : 0;

        if (ends && depth < maxRangeDepth && position >= 0 && length > 0 && last >= first)
        {
            // Only numbers that can come out as 0..998 are tried: those themselves, the maps'
            // indexes and their entries (and the entries less the group offset).
            std::set<int> candidates;
            size_t mapSize = 0;
            {
                const RscLockTryGuard guard (owner->getVariableLock(), mapLockMs);
                if (guard.isEntered())
                {
                    for (const Map* map : { inputMap, outputMap })
                        if (map != nullptr)
                        {
                            mapSize = juce::jmax (mapSize, map->size());
                            for (int entry : *map)
                            {
                                for (int c : { entry, entry - groupOffset })
                                    if (c >= first && c <= last)
                                        candidates.insert (c);
                            }
                        }
                }
            }

            // Caps a huge range such as 1--1000000 at 998 or the size of the larger map, whichever
            // is greater.
            const int highest = juce::jmin (last, juce::jmax (highestChannel, (int) mapSize));
            for (int i = juce::jmax (first, 0); i <= highest; ++i)
                candidates.insert (i);

            for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
            {
                int v = *it;
                auto mapping = word;
                applyChannelMapping (v, mapping);
                // In a range a number without a usable mapping is skipped; outside of ranges it
                // stops the message.
                if (v < 0 || v > highestChannel)
                    continue;

                // The nested call reads target, not t. Replacing in the unchanged t lets each
                // number start from the same text.
                target = t.replaceSection (position, length, juce::String (v));
                MessageList expanded;
                if (translateLocked (address, segments, argList, connection, consoleSender, relayed, processorAddress,
                                     processorPort, processorLimit, consoleAddress, consolePort, consoleLimit, expanded,
                                     depth + 1))
                    for (auto& m : expanded)
                        result.push_back (std::move (m));
            }
        }

        // The original text must be back before the lock is released. The assignments below run
        // even if no number came through, and in addition to those of each successful nested call.
        target = savedTarget;
        runAssignments (segments, argList, connection);
        return true;
    }

    // Each pass resolves the first bracket group. With "/in/(ad2,lin2rin)/gain", address "/ch/5"
    // and input map entry 5 at 12, the group becomes "(5,lin2rin)", then "(12)", and the target
    // "/in/12/gain".
    for (int pass = 0; pass < maxPasses && t.contains ("("); ++pass)
    {
        const int open = t.indexOf ("(");
        const int close = t.indexOf (open, ")");
        const auto group0 = close >= 0 ? t.substring (open, close + 1) : t.substring (open);
        auto group = group0;
        substitutePlaceholder (group, segments, argList);

        if (group.contains (","))
        {
            const auto expression = beforeFirst (afterFirst (group, "("), ",");
            int v = 0;
            if (RemoteExpression::evaluateInt (expression, v))
            {
                // A mapped number outside 1 to 998 drops the message before anything is sent or
                // assigned. Numbers without a mapping word are not checked.
                if (applyChannelMapping (v, group) && (v < 1 || v > highestChannel))
                    return false;
                replaceAll (group, expression, juce::String (v));
            }
        }

        const auto inner = beforeFirst (afterFirst (group, "("), ")");
        replaceAll (t, group0, inner);
    }

    // Address parts and arguments put in above may contain references, so variables are resolved
    // once more before the sums are worked out.
    t = substituteVariables (t, false, connection);
    evaluateSumsAndDifferences (t, false);

    // message is a member that is reused; init clears the arguments of the previous one.
    message.init (t.toStdString());

    for (auto& entry : args)
        if (! addArgument (entry, segments, argList, connection))
            return false;

    // A rule with an empty target sends nothing and serves for its assignments only. A relayed
    // message goes to the console alone, not to the processor or the app.
    if (t.isNotEmpty())
    {
        if (sendToConsole && consoleSender != nullptr)
            consoleSender->sendMessage (consoleAddress, consolePort, message, true, false, consoleLimit, true);

        if (sendToGorvel && connection != nullptr && ! relayed)
            connection->sendMessage (processorAddress, processorPort, message, false, false, processorLimit, true);

        if (sendToApp && ! relayed)
            result.push_back (std::make_unique<oscpkt::Message> (message));
    }

    // Last, so the message above was built from the variables as they stood before.
    runAssignments (segments, argList, connection);
    return true;
}

//==============================================================================
bool OscDictionary::addArgument (const Entry& entry, const juce::StringArray& segments, const juce::Array<juce::var>& argList,
                                 OscMsgSenderAdvanced* connection)
{
    const auto& name = entry.Name;
    const bool fromSegment = name.startsWith ("(ad"), fromArgument = name.startsWith ("(ar"),
               fromValue = name.startsWith ("Value");
    const bool isInt = entry.Type == "i";

    auto segmentValue = [&] { return segments[placeholderIndex (name, "(ad", isInt)]; };
    auto argumentValue = [&]
    {
        const int index = placeholderIndex (name, "(ar", isInt);
        return juce::isPositiveAndBelow (index, argList.size()) ? argList.getReference (index) : juce::var();
    };
    const auto offsetText = entry.Offset.toString();

    if (entry.Type == "s")
    {
        if (fromSegment)        message.pushStr (segmentValue().toStdString());
        else if (fromArgument)  message.pushStr (argumentValue().toString().toStdString());
        else if (fromValue)     message.pushStr (entry.Value.toStdString());
        return true;
    }

    if (entry.Type == "f")
    {
        if (fromSegment)
        {
            message.pushFloat ((segmentValue().getFloatValue() + (float) offsetAsNumber (entry.Offset)) * entry.Scale);
        }
        else if (fromArgument)
        {
            auto* law = connection != nullptr ? static_cast<OscMsgSender*> (connection) : OscMsgSender::getInstance();
            float x = (float) (double) argumentValue();

            // The names with "i" turn dB into a position before offset and scale, those without it
            // turn a position into dB after them. The comma in the comparison keeps the two apart.
            if (law != nullptr && name.endsWith (",iMasterSkew"))
                x = dbToSkewedPosition (x, law->getMasterFaderExponent(), 0.0f, law->getMasterPeakGain());
            else if (law != nullptr && name.endsWith (",iChannelSkew"))
                x = dbToSkewedPosition (x, law->getChannelFaderExponent(), 0.0f, law->getChannelPeakGain());

            float o = (float) offsetAsNumber (entry.Offset);
            bool valid = true;
            // Only the first name is resolved, then the text is evaluated: "<A>+2" with A at 3
            // adds 5. If that fails, 0 is sent instead of dropping the message.
            if (offsetText.contains ("<"))
            {
                const auto ref = beforeFirst (afterFirst (offsetText, "<"), ">");
                auto text = offsetText;
                replaceAll (text, "<" + ref + ">", resolveVariable (ref, true, connection));
                double value = 0.0;
                valid = RemoteExpression::evaluate (text, value);
                o = (float) value;
            }

            float y = (o + x) * entry.Scale;
            if (law != nullptr && name.endsWith (",MasterSkew"))
                y = skewedPositionToDb (y, law->getMasterFaderExponent(), 0.0f, law->getMasterPeakGain());
            else if (law != nullptr && name.endsWith (",ChannelSkew"))
                y = skewedPositionToDb (y, law->getChannelFaderExponent(), 0.0f, law->getChannelPeakGain());

            message.pushFloat (valid ? y : 0.0f);
        }
        else if (fromValue)
        {
            float value = entry.Value.getFloatValue();
            if (entry.Value.contains ("<"))
            {
                const auto ref = beforeFirst (afterFirst (entry.Value, "<"), ">");
                double evaluated = 0.0;
                value = RemoteExpression::evaluate (resolveVariable (ref, false, connection) + afterFirst (entry.Value, ">"), evaluated)
                            ? (float) evaluated : 0.0f;
            }
            message.pushFloat (value);
        }
        return true;
    }

    if (isInt)
    {
        int integer = 0;
        int offset = 0;
        bool valid = true;
        const bool offsetIsReference = offsetText.startsWith ("<");
        if (offsetIsReference)
        {
            const auto ref = beforeFirst (afterFirst (offsetText, "<"), ">");
            valid = RemoteExpression::evaluateInt (resolveVariable (ref, false, connection) + afterFirst (offsetText, ">"), offset);
        }

        if (fromSegment)
        {
            // The sum is made in double so that two large ints cannot overflow, and toIntSaturated
            // limits the scaled result: a 3 with offset 1 and scale 2 gives 8. An address part
            // takes the offset rounded, an argument takes it cut to a whole number.
            const double sum = (double) segmentValue().getIntValue() + (offsetIsReference ? offset : roundedOffset (entry.Offset));
            integer = toIntSaturated ((double) ((float) sum * entry.Scale));
        }
        else if (fromArgument)
        {
            const double sum = (double) toIntSaturated ((double) argumentValue())
                               + (offsetIsReference ? offset : offsetAsInteger (entry.Offset));
            integer = toIntSaturated ((double) ((float) sum * entry.Scale));
        }
        else if (fromValue)
        {
            if (entry.Value.startsWith ("<"))
            {
                const auto ref = beforeFirst (afterFirst (entry.Value, "<"), ">");
                if (! RemoteExpression::evaluateInt (resolveVariable (ref, true, connection) + afterFirst (entry.Value, ">"), integer))
                    integer = 0;
            }
            else
            {
                integer = entry.Value.getIntValue();
            }
        }

        if (! valid)
            integer = 0;

        auto nameCopy = name;
        if (applyChannelMapping (integer, nameCopy) && (integer < 1 || integer > highestChannel))
            return false;

        message.pushInt32 (integer);
        return true;
    }

    if (entry.Type == "b")
    {
        if (fromSegment)
            message.pushBool ((float) ((double) segmentValue().getIntValue() + roundedOffset (entry.Offset)) * entry.Scale > 0.0f);
        else if (fromArgument)
            message.pushBool ((float) ((double) toIntSaturated ((double) argumentValue()) + roundedOffset (entry.Offset)) * entry.Scale > 0.0f);
        else if (fromValue)
            message.pushBool (entry.Value.getIntValue() > 0);
    }

    return true;
}

void OscDictionary::runAssignments (const juce::StringArray& segments, const juce::Array<juce::var>& argList,
                                    OscMsgSenderAdvanced* connection)
{
    // Entries run in order and write at once, so a later one can use a variable set by an earlier
    // one.
    for (auto& entry : assigns)
    {
        juce::var x;
        bool arithmetic = true;

        if (entry.Value.startsWith ("("))
        {
            if (entry.Value.startsWith ("(ad"))
                x = segments[placeholderIndex (entry.Value, "(ad", true)];
            else if (entry.Value.startsWith ("(ar"))
            {
                const int index = placeholderIndex (entry.Value, "(ar", false);
                if (juce::isPositiveAndBelow (index, argList.size()))
                    x = argList.getReference (index);
            }
            // A value taken from the message is calculated only if the rule's own text has a + or
            // -, so a received name like "a-b" stays text. Values written in the rule itself are
            // calculated.
            arithmetic = entry.Value.containsAnyOf ("+-");
        }
        else
        {
            x = entry.Value;
        }

        auto s = x.toString();
        limitLength (s);
        s = substituteVariables (s, false, connection);

        if (arithmetic)
        {
            // Calculated results are kept between the variables Name_min and Name_max. A counter
            // CNT with the value "<CNT>+1" goes from 4 to 5, but stays at 4 if CNT_max is 4; if
            // the limits cross, the upper one wins. A plain value without an operator is not
            // limited.
            const int lowest = owner->getVariableInt (entry.Name + "_min");
            const int highest = owner->getVariableInt (entry.Name + "_max");
            evaluateOperators (s, "+", false, [&] (int& value) { value = juce::jmin (highest, juce::jmax (lowest, value)); return true; });
            // A negative result contains a minus again, so returning false ends the loop with it.
            evaluateOperators (s, "-", false, [&] (int& value) { value = juce::jmin (highest, juce::jmax (lowest, value)); return value >= 0; });
        }

        auto key = entry.Name;
        substitutePlaceholder (key, segments, argList);

        // The name can be calculated too: "V(<A>+1)" with A at 3 becomes "V(4)" and, once the
        // brackets go, "V4". A name with a hyphen but no brackets gives an empty expression, which
        // evaluates to 0 and leaves the name unchanged.
        if (key.containsAnyOf ("+-"))
        {
            if (key.contains ("<") && key.contains (">"))
            {
                const auto ref = beforeFirst (afterFirst (key, "<"), ">");
                replaceAll (key, "<" + ref + ">", resolveVariable (ref, true, connection));
            }

            const auto expression = beforeLast (afterFirst (key, "("), ")");
            int value = 0;
            // A name that cannot be evaluated ends the remaining assignments too, unlike the size
            // limits below, which skip one entry.
            if (! RemoteExpression::evaluateInt (expression, value))
                return;
            replaceAll (key, expression, juce::String (value));
        }

        key = key.removeCharacters ("()");

        if (key.length() > maxVariableNameLength)
        {
            logRefusedAssignment ("a variable name of " + juce::String (key.length()) + " characters");
            continue;
        }

        // An unknown variable reads as the marker text, so one that does not exist yet differs
        // even from an empty s and is created. Equal values are not written again.
        if (owner->getVariable (key, unknownVariableText) != s)
        {
            if (owner->getNumVariables() >= maxVariables && ! owner->hasVariable (key))
            {
                logRefusedAssignment ("more than " + juce::String (maxVariables) + " variables");
                continue;
            }
            owner->setVariable (key, s);
        }
    }
}

//==============================================================================
std::unique_ptr<juce::XmlElement> OscDictionary::createXml() const
{
    // Taken so that a range expansion in progress cannot put its temporary target into the XML.
    const juce::ScopedLock sl (lock);
    auto word = std::make_unique<juce::XmlElement> ("Word");
    word->setAttribute ("Source", source.toString());
    word->setAttribute ("Target", target);
    word->setAttribute ("SendToGorvel", sendToGorvel ? "1" : "0");
    word->setAttribute ("SendToConsole", sendToConsole ? "1" : "0");
    word->setAttribute ("SendToApp", sendToApp ? "1" : "0");

    // Index records the list order, which decides the order of arguments and assignments. Assign
    // entries go without Offset and Scale, since runAssignments does not use them.
    auto writeEntries = [&word] (const EntryList& list, const char* tag, bool full)
    {
        int index = 0;
        for (auto& entry : list)
        {
            auto* e = word->createNewChildElement (tag);
            e->setAttribute ("Index", index++);
            e->setAttribute ("Name", entry.Name);
            e->setAttribute ("Type", entry.Type);
            if (full)
            {
                e->setAttribute ("Offset", entry.Offset.toString());
                e->setAttribute ("Scale", juce::var ((double) entry.Scale).toString());
            }
            e->setAttribute ("Value", entry.Value);
        }
    };

    writeEntries (args, "Arg", true);
    writeEntries (filters, "Filter", true);
    writeEntries (assigns, "Assign", false);
    return word;
}
