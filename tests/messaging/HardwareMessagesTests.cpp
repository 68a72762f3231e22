/*
 * Checks the builders of the OSC messages that control the hardware, mostly by comparing a built
 * message with its address, its type tags and a text form of its arguments. Builders with
 * conditions get blocks of their own: the maintenance password, factory programming with a MAC
 * address, and level warnings that are added, changed or deleted. The last blocks cover the
 * headphone sensitivity record, including its conversion to and from text. The maintenance
 * password is state shared by the whole process, so the block that changes it saves it first and
 * puts it back at the end.
 */
#include "BuilderCases.h"
#include "MacVendorPrefixTestSupport.h"
#include "TestHelpers.h"
#include "messaging/HardwareMessages.h"
#include "messaging/HeadphoneSensitivity.h"
#include "messaging/MaintenancePassword.h"
#include "messaging/LevelWarningThreshold.h"

namespace
{
    // Parses hexadecimal text, because the widest display value below has 27 digits. Its leading 1
    // makes it 105 bits long, too many for a built-in integer literal.
    juce::BigInteger bitsFromHex (const char* hex)
    {
        juce::BigInteger b;
        b.parseString (hex, 16);
        return b;
    }
}

class HardwareMessagesTests : public juce::UnitTest
{
public:
    HardwareMessagesTests() : juce::UnitTest ("Hardware command messages", "messaging") {}

    void runTest() override
    {
        beginTest ("hardware commands");
        // Each row holds the message, its address, its type tags and its arguments as text. OSC
        // carries a bool in the tag itself, as T or F. Some rows pin less obvious rules: the IP
        // core 300 goes out as 44, which is 300 - 256; the restart flag selects "Reboot" or an
        // empty text; DHCP is requested with three empty texts; the factory reset flag selects the
        // address and is not sent as an argument; display content is lower-case hex without
        // leading zeros, so 255 becomes "ff" and an empty value "0".
        expectBuilderCases (*this, {
            { makeClockSourceMessage ("Dante"), "/VORNAgorvel/Hardware/ClockSource", "s", "s: \"Dante\";" },
            { makeNetworkClockSourceMessage(), "/VORNAgorvel/Hardware/ClockSource", "i", "i: 6;" },
            { makeSetNumberOfInputsAndOutputsMessage (64, 32), "/VORNAgorvel/Hardware/SetNumberOfInputsAndOutputs", "ii",
              "i: 64; i: 32;" },
            { makeSetSRModeMessage (2), "/VORNAgorvel/Hardware/SetSRMode", "i", "i: 2;" },
            { makeSetEQModeMessage (true), "/VORNAgorvel/Hardware/SetEQMode", "T", "b: true;" },
            { makeRestartMessage (false, "x"), "/VORNAgorvel/Hardware/Restart", "ss", "s: \"\"; s: \"x\";" },
            { makeRestartMessage (true, "why"), "/VORNAgorvel/Hardware/Restart", "ss", "s: \"Reboot\"; s: \"why\";" },
            { makeRestartDefaultMessage(), "/VORNAgorvel/Hardware/Restart", "ss", "s: \"Reboot\"; s: \"\";" },
            { makeFixedIpMessage ("192.168.1.5", "255.255.255.0", "192.168.1.1"), "/VORNAgorvel/Hardware/FixedIP", "sss",
              "s: \"192.168.1.5\"; s: \"255.255.255.0\"; s: \"192.168.1.1\";" },
            { makeDanteIpMessage ("10.0.0.5", "255.0.0.0", "10.0.0.1"), "/VORNAgorvel/Hardware/DanteIP", "sss",
              "s: \"10.0.0.5\"; s: \"255.0.0.0\"; s: \"10.0.0.1\";" },
            { makeDanteIpDhcpMessage(), "/VORNAgorvel/Hardware/DanteIP", "sss", "s: \"\"; s: \"\"; s: \"\";" },
            { makeVlanFilteringMessage (5, 1), "/VORNAgorvel/Hardware/VLANFiltering", "Fii", "b: false; i: 5; i: 1;" },
            { makeVlanFilteringOffMessage (5, 0), "/VORNAgorvel/Hardware/VLANFiltering", "Fii", "b: false; i: 5; i: 0;" },
            { makeIgmpSnoopingMessage (true, 0), "/VORNAgorvel/Hardware/IGMPsnooping", "Ti", "b: true; i: 0;" },
            { makeAllowMulticastsMessage (false), "/VORNAgorvel/Hardware/AllowMulticasts", "F", "b: false;" },
            { makeMulticastJoinMessage ("239.255.213.113"), "/VORNAgorvel/Hardware/MulticastJoin", "s",
              "s: \"239.255.213.113\";" },
            { makeMulticastLeaveMessage ("239.255.213.113"), "/VORNAgorvel/Hardware/MulticastLeave", "s",
              "s: \"239.255.213.113\";" },
            { makeSetIpCoreMessage (300), "/VORNAgorvel/Hardware/SetIPCore", "i", "i: 44;" },
            { makeSetIpCoreMessage (2), "/VORNAgorvel/Hardware/SetIPCore", "i", "i: 2;" },
            { makeAppNameMessage ("FOH"), "/VORNAgorvel/Hardware/AppName", "s", "s: \"FOH\";" },
            { makeSerialMessage ("ZJ123456"), "/VORNAgorvel/Hardware/Serial", "s", "s: \"ZJ123456\";" },
            { makeFactoryResetMessage ("all", true), "/ZQ/SETTINGSRESET", "s", "s: \"all\";" },
            { makeFactoryResetMessage ("all", false), "/VORNAgorvel/Hardware/FactoryReset", "s", "s: \"all\";" },
            { makeDisplayBlinkMessage(), "/VORNAgorvel/Hardware/DisplayBlink", "", "" },
            { makeDisplayContentMessage (0, 255), "/VORNAgorvel/Hardware/DisplayContent0", "s", "s: \"ff\";" },
            { makeDisplayContentMessage (2, {}), "/VORNAgorvel/Hardware/DisplayContent2", "s", "s: \"0\";" },
            { makeDisplayContentMessage (7, bitsFromHex ("1ABCDEF0123456789abcdef0123")),
              "/VORNAgorvel/Hardware/DisplayContent7", "s", "s: \"1abcdef0123456789abcdef0123\";" },
            { makeLogLevelMessage (4), "/VORNAgorvel/Hardware/LogLevel", "i", "i: 4;" },
            { makeStartStressTestMessage(), "/VORNAgorvel/Hardware/StartStressNG", "", "" },
            { makeResetCountersMessage(), "/VORNAgorvel/Hardware/ResetCounters", "", "" },
            { makeHardwareSelfTestMessage(), "/VORNAgorvel/Hardware/SelfTest", "iiTii",
              "i: 5; i: 1; b: true; i: 0; i: 0;" },
            { makeHardwareSetPropertyMessage (juce::String ("Thresholds"), juce::String ("<x/>")),
              "/VORNAgorvel/Hardware/SetProperty", "ss", "s: \"Thresholds\"; s: \"<x/>\";" },
            { makeHardwareSetPropertyMessage (juce::String ("FixedDanteIP"), std::string ("10.1.2.3")),
              "/VORNAgorvel/Hardware/SetProperty", "ss", "s: \"FixedDanteIP\"; s: \"10.1.2.3\";" },
            { makeHardwareSetPropertyTextMessage ("Key", "Value"), "/VORNAgorvel/Hardware/SetProperty", "ss",
              "s: \"Key\"; s: \"Value\";" },
            { makeHeadphoneGainSelectMessage ("-12"), "/VORNAgorvel/Hardware/HeadphoneGainSelect", "s", "s: \"-12\";" },
            { makeMicBoostMessage (20.0f), "/VORNAgorvel/Hardware/MicBoost", "f", "f: 20;" },
            { makeDigitalBoostMessage (12.0f), "/VORNAgorvel/Hardware/DigitalBoost", "f", "f: 12;" },
        });

        beginTest ("sink to source: the maintenance password exact on the wire, masked in log text");
        {
            // Kept so that the last line of this block can restore it for the tests that run
            // later.
            const auto saved = MaintenancePassword::get();
            // Starts before the first message is built, so that the check for an empty log covers
            // the whole part with a password set.
            LogCapture log;

            MaintenancePassword::set ("Qc-7!x");
            // The first two rows show that the third parameter defaults to false. Only true
            // appends the password, which changes the tags from ii to iis.
            expectBuilderCases (*this, {
                { makeConnectSinkToSourceMessage (1, 9, false), "/VORNAgorvel/Hardware/ConnectSinkToSource", "ii",
                  "i: 1; i: 9;" },
                { makeConnectSinkToSourceMessage (1, 9), "/VORNAgorvel/Hardware/ConnectSinkToSource", "ii", "i: 1; i: 9;" },
                { makeConnectSinkToSourceMessage (4, 2, true), "/VORNAgorvel/Hardware/ConnectSinkToSource", "iis",
                  "i: 4; i: 2; s: \"Qc-7!x\";" },
            });

            const auto withPassword = makeConnectSinkToSourceMessage (4, 2, true);
            // The mask has three stars although the password has six characters, so the log text
            // does not reveal the length either. Only the log text is masked; the message keeps
            // the real value, as the row above shows.
            expectEquals (oscMessageToLogString (withPassword),
                          juce::String ("/VORNAgorvel/Hardware/ConnectSinkToSource i: 4; i: 2; s: \"***\";"));
            // With a password set, neither building the messages nor turning one into log text may
            // write a line.
            expect (log.getLines().isEmpty());

            MaintenancePassword::clear();
            expect (! MaintenancePassword::isAvailable());
            // Without a password the message is still built, with an empty text in the third
            // place, so its tags stay the same and the receiver sees a blank password.
            expectEquals (argumentText (makeConnectSinkToSourceMessage (4, 2, true)), juce::String ("i: 4; i: 2; s: \"\";"));
            // Joining the lines checks the wording and the count at once: a second warning would
            // make the text longer. The builder must therefore be called just once after the
            // password is cleared.
            expectEquals (log.getLines().joinIntoString ("|"),
                          juce::String ("WARNING: No maintenance password available for ConnectSinkToSource"));

            // Needs to come after all the checks above, since the builder reads the password at
            // the time of the call.
            MaintenancePassword::set (saved);
        }

        beginTest ("factory programming needs a valid MAC and carries the local time");
        {
            // Has to stay alive for the whole block, because whether a MAC is accepted depends on
            // more than its form, as the refused addresses below show.
            const ScopedMacVendorPrefix vendor;
            const auto m = makeFactoryEepromMessage ("ZJ123456", "02-56-4E-12-34-AB");
            expect (m.isOk());
            expectEquals (juce::String (m.addressPattern()), juce::String ("/VORNAgorvel/Hardware/FactoryEEPROM"));
            expectEquals (juce::String (m.typeTags()), juce::String ("sss"));

            std::string serial, mac, time;
            // The arguments are taken in the order they were added, so this line also fixes the
            // order of serial number, MAC and time.
            m.arg().popStr (serial).popStr (mac).popStr (time);
            expectEquals (juce::String (serial), juce::String ("ZJ123456"));
            expectEquals (juce::String (mac), juce::String ("02-56-4E-12-34-AB"));

            // YYYYMMDDTHHMMSS.mmm then Z or +HHMM / -HHMM
            auto isBasicIso = [] (const juce::String& t)
            {
                // The fixed part is 19 characters long: 8 for the date, 1 for the T, 6 for the
                // time, 1 for the point and 3 for the milliseconds. The rest is the zone.
                const auto zone = t.substring (19);
                // The length test is needed because containsOnly is true for an empty text, so a
                // cut-off time could otherwise pass some of the digit checks.
                return t.length() >= 20 && t.substring (0, 8).containsOnly ("0123456789") && t[8] == 'T'
                       && t.substring (9, 15).containsOnly ("0123456789") && t[15] == '.'
                       && t.substring (16, 19).containsOnly ("0123456789")
                       && (zone == "Z" || (zone.length() == 5 && (zone[0] == '+' || zone[0] == '-')
                                           && zone.substring (1).containsOnly ("0123456789")));
            };

            // The time comes from the clock, so only its form can be checked.
            expect (isBasicIso (time), time);
            // Tests the helper itself: the extended form with dashes and colons must fail and a
            // numeric zone must pass. Otherwise a helper that accepts everything would go
            // unnoticed.
            expect (! isBasicIso ("2024-01-31T23:59:59.250Z") && isBasicIso ("20240131T235959.250+0130"));

            // One address with colons, one that is well formed but starts with other bytes, and an
            // empty one.
            for (auto* bad : { "02:56:4E:12:34:AB", "00-11-22-33-44-55", "" })
            {
                const auto refused = makeFactoryEepromMessage ("ZJ123456", bad);
                // A refusal is a message without address or arguments, so a caller can recognise
                // it through isOk before sending.
                expect (! refused.isOk() && refused.addressPattern().empty() && refused.getArguments().empty(), bad);
            }
        }

        beginTest ("level warnings: a new entry, a changed entry, a deleted entry");
        {
            LevelWarningThreshold loud;
            loud.Name = "Loud";
            loud.LevelWarndB = 95.0f;
            loud.Key = "possiblePeakdBV";
            loud.Unit = "dBV";
            loud.WarningMessage = "Too loud";
            loud.Seriousness = "<INFO>";

            // Five key and value pairs that both kinds of message share. The level travels as text
            // like the others, which is why every tag is s.
            const juce::String pairs ("s: \"Key\"; s: \"possiblePeakdBV\"; s: \"Unit\"; s: \"dBV\"; "
                                      "s: \"LevelWarndB\"; s: \"95.000000\"; s: \"WarningMessage\"; s: \"Too loud\"; "
                                      "s: \"Seriousness\"; s: \"<INFO>\";");

            // An empty second parameter marks a new entry: the name comes first and the five pairs
            // follow, 1 + 10 = 11 texts.
            const auto added = makeMasterVolumeThresholdMessage (loud, {});
            // For a change, the old name comes first so that the entry can be found, then the new
            // name as a pair of its own: 1 + 2 + 10 = 13 texts.
            const auto changed = makeMasterVolumeThresholdMessage (loud, "Old");
            expectEquals (juce::String (added.addressPattern()), juce::String ("/VORNAgorvel/Hardware/MasterVolumeThreshold"));
            expectEquals (juce::String (added.typeTags()), juce::String::repeatedString ("s", 11));
            expectEquals (argumentText (added), "s: \"Loud\"; " + pairs);
            expectEquals (juce::String (changed.typeTags()), juce::String::repeatedString ("s", 13));
            expectEquals (argumentText (changed), "s: \"Old\"; s: \"Name\"; s: \"Loud\"; " + pairs);

            // Reuses the record to check that the sign survives the conversion to text.
            loud.LevelWarndB = -3.0f;
            expect (argumentText (makeMasterVolumeThresholdMessage (loud, {})).contains ("s: \"LevelWarndB\"; s: \"-3.000000\";"));

            // The name alone identifies the entry to delete, so none of the other fields are sent.
            expectBuilderCases (*this, {
                { makeMasterVolumeDeleteThresholdMessage (loud), "/VORNAgorvel/Hardware/MasterVolumeDeleteThreshold", "s",
                  "s: \"Loud\";" },
            });
        }

        beginTest ("numbers carried as text have six decimals");
        {
            expectEquals (toSixDecimalsText (-3.0), juce::String ("-3.000000"));
            expectEquals (toSixDecimalsText (95.0f), juce::String ("95.000000"));
            // The seventh decimal is rounded and not cut off: 0.1234567 becomes 0.123457.
            expectEquals (toSixDecimalsText (0.1234567), juce::String ("0.123457"));
        }

        beginTest ("headphone sensitivity: unit texts, message, per-volt figure");
        {
            // The impedance selects the unit. Zero and negative values mean a figure per volt, and
            // a positive one means a figure per milliwatt.
            expectEquals (HeadphoneSensitivity { 100.0f, 0.0f }.getUnitText(), juce::String ("dB re 1V (dB/V SPL)"));
            expectEquals (HeadphoneSensitivity { 100.0f, -5.0f }.getUnitText(), juce::String ("dB re 1V (dB/V SPL)"));
            expectEquals (HeadphoneSensitivity { 100.0f, 32.0f }.getUnitText(),
                          juce::String ("dB re 1mW (dB/mW SPL) + impedance"));
            // The size counts the characters of the address and no terminating null.
            expectEquals ((int) HeadphoneSensitivity::messageAddress.size(), 42);

            expectBuilderCases (*this, {
                { HeadphoneSensitivity { 112.0f, 32.5f }.makeMessage(), "/VORNAgorvel/Hardware/HeadphoneSensitivity",
                  "ssss", "s: \"Sensitivity\"; s: \"112.000000\"; s: \"Impedance\"; s: \"32.500000\";" },
            });

            // One volt into Z ohms is 1000 / Z milliwatts, so the figure per volt is the
            // sensitivity + 10 * log10 (1000 / Z). At 1000 ohms that is 1 mW and adds nothing; at
            // 32 ohms it is 31.25 mW and adds 14.9485 dB; at 1.0e13 ohms it takes away 100 dB.
            expectWithinAbsoluteError (HeadphoneSensitivity { 100.0f, 1000.0f }.getDbPerVolt(), 100.0f, 1.0e-4f);
            expectWithinAbsoluteError (HeadphoneSensitivity { 100.0f, 32.0f }.getDbPerVolt(), 114.9485f, 1.0e-3f);
            expectWithinAbsoluteError (HeadphoneSensitivity { 100.0f, 1.0e13f }.getDbPerVolt(), 0.0f, 1.0e-3f);
            // A negative impedance has no real logarithm, and the result is exactly 0 instead of
            // NaN.
            expectEquals (HeadphoneSensitivity { 100.0f, -5.0f }.getDbPerVolt(), 0.0f);
            // With zero impedance the quotient has no finite value, and the infinity is passed on.
            // Code that uses this figure must be ready for it.
            expect (std::isinf (HeadphoneSensitivity { 100.0f, 0.0f }.getDbPerVolt()));
        }

        beginTest ("headphone sensitivity text leaves the record unchanged");
        {
            const auto ohm = getOhmSign();
            expectEquals (ohm.length(), 1);
            // The sign is the Greek capital omega, U+03A9, and not the separate ohm character
            // U+2126. The texts compared below depend on that choice.
            expectEquals ((int) ohm[0], 0x03A9);

            HeadphoneSensitivity perMilliwatt { 112.0f, 32.0f };
            expectEquals (perMilliwatt.toString(), "112.0dB re 1mW (dB/mW SPL) + impedance and 32" + ohm);

            // The sensitivity is rounded to one decimal, so 99.96 is shown as 100.0, while the
            // impedance gets a decimal only when it has a fraction.
            HeadphoneSensitivity fractional { 99.96f, 32.5f };
            expectEquals (fractional.toString(), "100.0dB re 1mW (dB/mW SPL) + impedance and 32.5" + ohm);

            HeadphoneSensitivity perVolt { 100.0f, 0.0f };
            // A zero impedance is displayed as 50 ohms. That value exists in the text only: the
            // checks that follow show that the field and the message keep 0.
            expectEquals (perVolt.toString(), "100.0dB re 1V (dB/V SPL) and 50" + ohm);
            expectEquals (perVolt.impedance, 0.0f);
            expectEquals (argumentText (perVolt.makeMessage()),
                          juce::String ("s: \"Sensitivity\"; s: \"100.000000\"; s: \"Impedance\"; s: \"0.000000\";"));

            HeadphoneSensitivity negative { 90.0f, -5.0f };
            // A negative impedance also selects the unit per volt, but no ohm value is appended.
            expectEquals (negative.toString(), juce::String ("90.0dB re 1V (dB/V SPL)"));
        }

        beginTest ("headphone sensitivity read from its text");
        {
            HeadphoneSensitivity h { 100.0f, 32.0f };
            // The unit per volt sets the impedance to 0, replacing the 32 from before, because the
            // impedance is what records the unit.
            h.setFromText ("95 dB re 1V (dB/V SPL)");
            expectEquals (h.sensitivity, 95.0f);
            expectEquals (h.impedance, 0.0f);

            h = { 100.0f, 32.0f };
            // Leading spaces are skipped. The unit per milliwatt leaves the impedance as it was,
            // since this text does not contain its value.
            h.setFromText ("  110.5 dB re 1mW (dB/mW SPL) + impedance");
            expectEquals (h.sensitivity, 110.5f);
            expectEquals (h.impedance, 32.0f);

            // Neither unit occurs in this text, so nothing is changed and the 105 is ignored as
            // well.
            h.setFromText ("105 dB SPL");
            expectEquals (h.sensitivity, 110.5f);
            expectEquals (h.impedance, 32.0f);

            // With a known unit but no number in front, the sensitivity becomes 0 and does not
            // keep its old value.
            h.setFromText ("dB re 1V (dB/V SPL)");
            expectEquals (h.sensitivity, 0.0f);

            // Its own text reads back.
            HeadphoneSensitivity shown { 96.0f, 0.0f };
            // Starts with other values in both fields, so the checks pass only if reading
            // overwrites them.
            HeadphoneSensitivity read { 1.0f, 8.0f };
            read.setFromText (shown.toString());
            expectEquals (read.sensitivity, 96.0f);
            // The shown text ends with 50 ohms, yet the impedance reads back as 0: the unit
            // decides, and the displayed ohm value is not taken over.
            expectEquals (read.impedance, 0.0f);
        }
    }
};

static HardwareMessagesTests hardwareMessagesTests;
