/*
 * Decides from an OSC address and the class of its sender whether a control message is taken,
 * refused, or taken under a condition that the caller must check with the arguments. The rules are
 * tried from top to bottom and the first match returns, so narrow rules have to stand above the
 * general one at the end. What no rule names falls to that last line, which takes it from the mix
 * and show classes. Nothing is kept between calls, and judging logs nothing; the caller reports a
 * refusal through logRefusedControl.
 */
#include "IncomingControlTrust.h"

#include "messaging/VornaLog.h"

#include <initializer_list>

namespace
{
    using C = SenderClass;

    // Compares at most the prefix's length, so an address shorter than the prefix is simply
    // unequal. Case counts.
    bool startsWith (const std::string& a, const char* prefix)
    {
        return a.compare (0, std::char_traits<char>::length (prefix), prefix) == 0;
    }

    bool isOneOf (const std::string& a, std::initializer_list<const char*> texts)
    {
        for (auto* t : texts)
            if (a == t)
                return true;
        return false;
    }

    bool inClasses (C c, std::initializer_list<C> classes)
    {
        for (auto x : classes)
            if (x == c)
                return true;
        return false;
    }

    ControlTrust allowIf (C c, std::initializer_list<C> classes)
    {
        return inClasses (c, classes) ? ControlTrust::allowed : ControlTrust::refused;
    }

    // This machine and what its own remotes hand over.
    const std::initializer_list<C> thisMachine { C::own, C::local };
    // Leaves out C::client, C::console and C::link. At namespace scope the arrays behind these
    // lists live as long as the lists, so they can be passed on to inClasses.
    const std::initializer_list<C> mixAndShow { C::processor, C::secondary, C::own, C::local, C::remote };
    const std::initializer_list<C> mixAndShowAndClients { C::processor, C::secondary, C::own, C::local, C::remote,
                                                          C::client };

    // A text compared without regard to the sub-paths some senders append.
    bool is (const std::string& a, const char* text)
    {
        // The added slash keeps longer names apart: "/Vq/control/mode/3" matches
        // "/Vq/control/mode", "/Vq/control/modes" does not.
        return a == text || startsWith (a, (std::string (text) + "/").c_str());
    }

    ControlTrust judgeConsoleLink (const std::string& a, C c)
    {
        if (inClasses (c, { C::console, C::own, C::local }))
            return ControlTrust::allowed;

        // Compared exactly, so a sub-path of these two is refused for the classes that get this
        // far.
        if (a == "/ZX/console" || a == "/ZX/enable")
            return ControlTrust::consoleDetectionOnly;

        return ControlTrust::refused;
    }
}

ControlTrust judgeIncomingControl (const std::string& a, SenderClass c)
{
    // Stands before the link rule, so judgeConsoleLink alone answers for this prefix and such
    // addresses do not reach the "/Vq" rules.
    if (startsWith (a, "/ZX/"))
        return judgeConsoleLink (a, c);

    // A link only navigates (the dispatcher drops everything else from it before).
    if (c == C::link)
        return startsWith (a, "/Vq/screen/") ? ControlTrust::allowed : ControlTrust::refused;

    // Below the link rule, so a ping from C::link is refused while the other classes pass.
    if (is (a, "/Vq/Ping") || is (a, "/Vq/HereIam"))
        return ControlTrust::allowed;

    // What other applications send anyone, also by broadcast.
    if (startsWith (a, "/Vq/screen/") || a == "/Vq/screen"
        || isOneOf (a, { "/Vq/control/confirmation", "/Vq/control/log", "/Vq/control/UserToLog",
                         "/Vq/control/groupSpill", "/Vq/control/oscStats", "/Vq/Vz/OverlayMessage",
                         "/Vq/Vz/RemoveOverlayMessage" }))
        return ControlTrust::allowed;

    // Only this machine (and the user) move the window to another processor; the processor
    // moves it among its own cascaded units; an announcement earns nobody a say.
    if (is (a, "/Vq/control/connect") || is (a, "/Vq/control/autoconnect"))
    {
        // The three steps end in a return for each class. C::secondary is refused here; if it fell
        // through, the last line of the function would allow it.
        if (inClasses (c, thisMachine))
            return ControlTrust::allowed;
        if (inClasses (c, { C::processor, C::remote }))
            return ControlTrust::withinCascadeOrDisconnect;
        return c == C::client ? ControlTrust::ifKnownTargetOrDisconnect : ControlTrust::refused;
    }

    // C::client may go up to 40 whatever the window's mode, while the processor and remotes are
    // bound by the current mode. In a window at mode 10 a client may ask for 40, a remote only for
    // 10 or less.
    if (is (a, "/Vq/control/mode"))
    {
        if (inClasses (c, thisMachine))
            return ControlTrust::allowed;
        if (inClasses (c, { C::processor, C::remote }))
            return ControlTrust::notAboveCurrentMode;
        return c == C::client ? ControlTrust::upToAdminMode : ControlTrust::refused;
    }

    // C::client gets no condition here, unlike for connect and mode: it is refused outright.
    if (is (a, "/Vq/control/setConsole"))
    {
        if (inClasses (c, thisMachine))
            return ControlTrust::allowed;
        return inClasses (c, { C::processor, C::remote }) ? ControlTrust::whileAdminMode : ControlTrust::refused;
    }

    // Service and identity: this machine only.
    if (isOneOf (a, { "/Vq/StatusXMLToLog", "/Vq/UnitTests", "/Vq/TestMode", "/Vq/NewWindow", "/Vq/Screenshot",
                      "/Vq/OfflineEditor", "/Vq/SegFault", "/Vq/customReceivePort", "/Vq/shortcut",
                      "/Vq/control/oscDebug", "/Vq/control/shortUID", "/Vq/control/newUID",
                      "/Vq/control/adjustThrottling" })
        || startsWith (a, "/Vq/StatusXMLToLog") || startsWith (a, "/Vq/UnitTests") || startsWith (a, "/Vq/TestMode")
        || startsWith (a, "/Vq/NewWindow") || startsWith (a, "/Vq/Screenshot") || startsWith (a, "/Vq/OfflineEditor")
        || startsWith (a, "/Vq/SegFault") || startsWith (a, "/Vq/customReceivePort")
        || startsWith (a, "/Vq/control/oscDebug") || startsWith (a, "/Vq/control/shortUID")
        || startsWith (a, "/Vq/control/newUID") || startsWith (a, "/Vq/control/adjustThrottling"))
        return allowIf (c, thisMachine);

    // C::processor and C::secondary are left out, though the last rule would take them.
    if (is (a, "/Vq/ToProcessor"))
        return allowIf (c, { C::own, C::local, C::remote });

    // The preset addresses match exactly: "/Vq/control/PresetLoad/x" goes on to the last line,
    // where C::client is refused. "/Vq/Control" and "/Vq/control" are different addresses.
    if (isOneOf (a, { "/Vq/control/PresetLoad", "/Vq/control/PresetSave", "/Vq/control/PresetDelete",
                      "/Vq/Control/DanteFollowName", "/Vq/control/initConsole" })
        || startsWith (a, "/Vq/control/remote/") || is (a, "/Vq/control/initConsole")
        || is (a, "/Vq/Control/DanteFollowName"))
        return allowIf (c, mixAndShowAndClients);

    // Mix and show actions, the console's requests, throttling, the front panel's keys and
    // the relay to the console; and whatever else lies under "/Vq".
    return allowIf (c, mixAndShow);
}

bool mayRaiseUserMode (SenderClass senderClass)
{
    // Uses the same list as the connect, mode and console rules above, so a change to it moves
    // them together.
    return inClasses (senderClass, thisMachine);
}

void logRefusedControl (const juce::String& address, const juce::String& sender, SenderClass senderClass)
{
    VornaLog::write ("DEBUG: Refused " + address + " from " + sender + " (" + SenderClassifier::toText (senderClass)
                     + ")");
}
