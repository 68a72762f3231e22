/*
 * Checks what the message builders put on the wire, then the helpers around them. Tables of built
 * messages go through expectBuilderCases, which compares address, type tags and the text form of
 * the arguments. Further blocks cover what is logged or masked, a relayed message that is parsed
 * back from its text, the command line for a custom message, the device type lookup and the
 * quaternion helpers.
 */
#include "BuilderCases.h"
#include "TestHelpers.h"
#include "messaging/ControlMessages.h"
#include "messaging/Quaternion.h"

class ControlMessagesTests : public juce::UnitTest
{
public:
    ControlMessagesTests() : juce::UnitTest ("Engine control, application and generic messages", "messaging") {}

    void runTest() override
    {
        beginTest ("engine control, confirmations, overlays and properties");
        // Booleans travel in the type tag itself, as T or F, so "TsT" stands for three arguments.
        // The byte builder keeps the low 8 bits: 300 becomes 44 and -1 becomes 255, while the int
        // builder sends -300 unchanged. Both send the number as a string. An empty password is
        // still sent as a second argument.
        expectBuilderCases (*this, {
            { makePresetSelectMessage ("Show 1"), "/VORNAgorvel/control/presetSelect", "s", "s: \"Show 1\";" },
            { makeSelectDefaultPresetMessage(), "/VORNAgorvel/control/presetSelect", "s", "s: \"default\";" },
            { makePresetSaveMessage ("Gig", true), "/VORNAgorvel/control/presetSave", "TsT", "b: true; s: \"Gig\"; b: true;" },
            { makePresetSaveMessage ("Gig", false), "/VORNAgorvel/control/presetSave", "TsF", "b: true; s: \"Gig\"; b: false;" },
            { makeSetPasswordMessage ("SHOW", "s3cret"), "/Vg/co/setPW", "ss", "s: \"SHOW\"; s: \"s3cret\";" },
            { makeSetPasswordMessage ("ADMIN", ""), "/Vg/co/setPW", "ss", "s: \"ADMIN\"; s: \"\";" },
            { makeConfirmationMessage ("Saved", 3, false, true), "/Vq/control/confirmation", "siFT",
              "s: \"Saved\"; i: 3; b: false; b: true;" },
            { makeOverlayMessage ("DARK", "DARK"), "/Vq/Vz/OverlayMessage", "ss", "s: \"DARK\"; s: \"DARK\";" },
            { makeOverlayTextMessage ("Title", "Text"), "/Vq/Vz/OverlayMessage", "ss", "s: \"Title\"; s: \"Text\";" },
            { makeRemoveOverlayMessage ("DARK", "DARK"), "/Vq/Vz/RemoveOverlayMessage", "ss", "s: \"DARK\"; s: \"DARK\";" },
            { makeAppSetPropertyMessage ("DanteFollowName", "1"), "/VORNAapp/control/SetProperty", "ss",
              "s: \"DanteFollowName\"; s: \"1\";" },
            { makeAppSetPropertyByteMessage ("DisplayContrast", 300), "/VORNAapp/control/SetProperty", "ss",
              "s: \"DisplayContrast\"; s: \"44\";" },
            { makeAppSetPropertyByteMessage ("DisplayContrast", -1), "/VORNAapp/control/SetProperty", "ss",
              "s: \"DisplayContrast\"; s: \"255\";" },
            { makeAppSetPropertyIntMessage ("DisplayContrast", -300), "/VORNAapp/control/SetProperty", "ss",
              "s: \"DisplayContrast\"; s: \"-300\";" },
            { makeAddressMessage ("/a/b"), "/a/b", "", "" },
            { makeAddressBoolMessage ("/VORNAgorvel/Hardware/MadiOutUseSMUX", true), "/VORNAgorvel/Hardware/MadiOutUseSMUX",
              "T", "b: true;" },
            { makeAddressStringMessage ("/a", "x y"), "/a", "s", "s: \"x y\";" },
            { makeAddressFloatMessage ("/a", 2.5f), "/a", "f", "f: 2.5;" },
            { makeAddressIntMessage ("/a", -7), "/a", "i", "i: -7;" },
        });

        beginTest ("stored mix settings: address by scope, recall-safe names in order, each logged");
        {
            // Must exist before the two builders run, since the log lines are written while a
            // message is being built.
            LogCapture log;
            // The last argument picks the address: true for one user, false for all users. With an
            // empty name list the RecallSafeOptions string is still sent, so it does not show that
            // names follow.
            const auto none = makeApplyUserSettingsMessage ("<User/>", {}, true);
            const auto some = makeApplyUserSettingsMessage ("<User/>", { "Name", "Colour" }, false);

            expectBuilderCases (*this, {
                { none, "/VORNAgorvel/user/UserXML", "sFs", "s: \"<User/>\"; b: false; s: \"RecallSafeOptions\";" },
                { some, "/VORNAgorvel/control/ApplyXMLSettingsToAllUsers", "sFsss",
                  "s: \"<User/>\"; b: false; s: \"RecallSafeOptions\"; s: \"Name\"; s: \"Colour\";" },
            });

            // Two names give two lines, in order, and the message without names adds none. The
            // leading space belongs to the logged text.
            expectEquals (log.getLines().joinIntoString ("|"), juce::String (" recallsafes: Name| recallsafes: Colour"));
        }

        beginTest ("a password travels exactly but is masked in log text");
        {
            const auto m = makeSetPasswordMessage ("SHOW", "s3cret");
            std::string level, password;
            // isOkNoMoreArgs also fails on a surplus argument, so exactly two strings must be
            // present.
            expect (m.arg().popStr (level).popStr (password).isOkNoMoreArgs());
            expectEquals (juce::String (password), juce::String ("s3cret"));
            // Both strings are masked, the level as well as the password. oscMessageToString
            // prints the password in clear, as the first table expects, so log output for this
            // message has to use oscMessageToLogString.
            expectEquals (oscMessageToLogString (m), juce::String ("/Vg/co/setPW s: \"***\"; s: \"***\";"));
        }

        beginTest ("relayed confirmation: confirmation first, overlay second, one string each");
        {
            // The order matters to the checks below: index 0 is the confirmation and index 1 the
            // overlay.
            const auto relayed = makeRelayedConfirmationMessages ("Preset loaded", 1, true, false);
            expectEquals ((int) relayed.size(), 2);

            // Each relay carries a whole message as one string. The quotes of the inner message
            // are not escaped, so the text parser has to cope with them.
            expectBuilderCases (*this, {
                { relayed[0], "/VORNAgorvel/control/RelayToOthers", "s",
                  "s: \"/Vq/control/confirmation s: \"Preset loaded\"; i: 1; b: true; b: false;\";" },
                { relayed[1], "/VORNAgorvel/control/RelayToOthers", "s",
                  "s: \"/Vq/Vz/OverlayMessage s: \"Preset loaded\"; s: \"\";\";" },
            });

            // The engine rebuilds the embedded message from its text.
            std::string embedded;
            relayed[0].arg().popStr (embedded);
            const auto rebuilt = parseOscMessageFromText (juce::String (embedded));
            // Comparing with a directly built message shows that no type gets lost on the way
            // through text: the 1 must come back as an int and the flags as booleans.
            expectEquals (oscMessageToString (rebuilt),
                          oscMessageToString (makeConfirmationMessage ("Preset loaded", 1, true, false)));
        }

        beginTest ("custom messages choose their one argument by the type tag");
        // For tag b a value above 0 means true, so 2 is true and -1 false. T and F ignore the
        // value. Numbers are read from the leading part of the text: 42abc gives 42, 1.5 as an int
        // gives 1, and x gives 0. An unknown tag, such as the capital B, or an empty one leaves
        // the message without arguments.
        expectBuilderCases (*this, {
            { makeCustomOscMessage ("/c", "b", "0"), "/c", "F", "b: false;" },
            { makeCustomOscMessage ("/c", "b", "2"), "/c", "T", "b: true;" },
            { makeCustomOscMessage ("/c", "b", "-1"), "/c", "F", "b: false;" },
            { makeCustomOscMessage ("/c", "B", "1"), "/c", "", "" },
            { makeCustomOscMessage ("/c", "T", "0"), "/c", "T", "b: true;" },
            { makeCustomOscMessage ("/c", "F", "1"), "/c", "F", "b: false;" },
            { makeCustomOscMessage ("/c", "s", "abc def"), "/c", "s", "s: \"abc def\";" },
            { makeCustomOscMessage ("/c", "f", "1.5"), "/c", "f", "f: 1.5;" },
            { makeCustomOscMessage ("/c", "f", "x"), "/c", "f", "f: 0;" },
            { makeCustomOscMessage ("/c", "i", "1.5"), "/c", "i", "i: 1;" },
            { makeCustomOscMessage ("/c", "i", "42abc"), "/c", "i", "i: 42;" },
            { makeCustomOscMessage ("/c", "", "5"), "/c", "", "" },
        });

        beginTest ("command line of a custom message");
        {
            const juce::IPAddress ip ("192.168.1.20");
            // Each row is type tag, value and expected line. For T and F the value is dropped, but
            // the space before it stays.
            const std::tuple<const char*, const char*, const char*> cases[] = {
                { "T", "whatever", "VORNAosc 192.168.1.20 9110 /c T " },
                { "F", "1", "VORNAosc 192.168.1.20 9110 /c F " },
                { "", "1", "VORNAosc 192.168.1.20 9110 /c  " },
                { "s", "abc", "VORNAosc 192.168.1.20 9110 /c s abc" },
                { "i", "", "VORNAosc 192.168.1.20 9110 /c i " },
            };

            for (auto& [tag, value, expected] : cases)
            {
                const auto line = makeTextCommandLine (ip, 9110, "/c", tag, value);
                expectEquals (line, juce::String (expected));
                // Counts the spaces: there must be five even when the tag or value is empty, so
                // that each part keeps its place in the line. This holds because no sample value
                // contains a space.
                expectEquals (line.length() - line.removeCharacters (" ").length(), 5);
            }
        }

        beginTest ("device type from its display name");
        {
            // Case is ignored. The EngineB name begins with the full name of type 3000, so a
            // lookup that accepted a partial match could wrongly return 3000. Unknown and empty
            // texts give 0, the same as UNKNOWN, so callers cannot tell these apart.
            const std::pair<const char*, int> cases[] = {
                { "VORNA:app", 200 }, { "vorna:GORVEL", 1000 }, { "XJQ-VORNA", 2000 },
                { "VORNA:wemberast:EngineB", 4000 }, { "VORNA:tirne", 5000 }, { "VORNA:lostrepane", 6000 },
                { "UNKNOWN", 0 }, { "no such device", 0 }, { "", 0 },
            };

            for (auto& [text, code] : cases)
                expectEquals (deviceTypeFromString (text), code, text);
        }

        beginTest ("preset file extension");
        // The extension includes its dot, so it can be appended to a name directly.
        expectEquals (getBackupFileExtension(), juce::String (".wup"));

        beginTest ("quaternions");
        {
            // Compares each component with a small tolerance, since sines and cosines in float are
            // not exact. A quaternion with all signs flipped would fail here, although it
            // describes the same rotation.
            auto near = [this] (Quaternion q, float x, float y, float z, float w)
            {
                const float e = 1.0e-6f;
                expectWithinAbsoluteError (q.x, x, e);
                expectWithinAbsoluteError (q.y, y, e);
                expectWithinAbsoluteError (q.z, z, e);
                expectWithinAbsoluteError (q.w, w, e);
            };

            near (makeIdentityQuaternion(), 0, 0, 0, 1);
            // The formula uses half the angle: for pi, sin (pi / 2) = 1 goes to the axis part and
            // cos (pi / 2) = 0 to w.
            near (makeQuaternionFromAxisAngle (juce::MathConstants<float>::pi, 0, 0, 1), 0, 0, 1, 0);
            // At angle 0 the sine is 0 and wipes out the axis, so even an axis that is not of unit
            // length gives the identity.
            near (makeQuaternionFromAxisAngle (0.0f, 3, -2, 7), 0, 0, 0, 1);

            // The axis is used as given: a longer axis gives a longer vector part.
            const float s = std::sin (0.5f);
            // An axis of length 2 gives x = 2 * 0.479426 = 0.958851 with w = 0.877583, which is no
            // unit quaternion. Callers that need a pure rotation must pass an axis of length 1.
            near (makeQuaternionFromAxisAngle (1.0f, 2, 0, 0), 2 * s, 0, 0, std::cos (0.5f));
        }
    }
};

static ControlMessagesTests controlMessagesTests;
