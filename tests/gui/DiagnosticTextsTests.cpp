// The support texts: the system statistics' labels and line ends, the translator dump and
// the shortcut lines.

#include "GuiTestSupport.h"
#include "gui/toolkit/DiagnosticTexts.h"

class DiagnosticTextsTests : public juce::UnitTest
{
public:
    DiagnosticTextsTests() : juce::UnitTest ("Diagnostic texts", "gui") {}

    void runTest() override
    {
        beginTest ("system statistics: labels with their padding, CR LF ends, blocks in order");
        {
            const auto text = getSystemStatisticsText();
            // The fixed pieces in the order they must appear; the measured values stand between
            // them. Some pieces start with the unit of the value before them, such as " MB" and "
            // MHz".
            const char* labels[] = { "Here are a few system statistics...\r\n\r\nTime and date:    ",
                                     "\r\nSystem up-time:   ", "\r\nCompilation date: ", "\r\n\r\nOperating system: ",
                                     "\r\nDisplay language: ", "\r\n\r\nNumber of logical CPUs:  ", "\r\nMemory size:             ",
                                     " MB\r\n", " MHz\r\n\r\nCurrent working directory:  ", "\r\nInvoked executable file:    ",
                                     "\r\n\r\nUser home folder:               ", "\r\nLocal temp folder:              ",
                                     "\r\n\r\nFile System roots: /\r\nFree space in home folder: ", "Orientation: Upright\r\n\r\n",
                                     "Network IP addresses: \r\n   127.0.0.1\r\n", "\r\nNetwork card MAC addresses: \r\n" };
            int from = 0;

            for (auto* label : labels)
            {
                // The search starts at the previous hit, which enforces the order. A missing label
                // gives -1, and jmax then keeps the old position, so the labels after it are still
                // checked.
                const int at = text.indexOf (from, label);
                expect (at >= from, label);
                from = juce::jmax (from, at);
            }

            // With every CR LF pair taken out, a line feed that is left over had no carriage
            // return.
            expect (! text.replace ("\r\n", "").containsChar ('\n'));
            expect (text.endsWith ("\r\n"));
        }

        beginTest ("translator dump: nothing without translators, one line joining two");
        {
            // This holds only while no earlier test has left a translator in the list.
            expectEquals (getRemoteDevicesDump (true), juce::String());

            ScopedRemote first, second;
            first.remote.setTarget (juce::IPAddress ("127.0.0.20"), 10023);
            first.remote.setDeviceAddress (juce::IPAddress ("127.0.0.30"));
            second.remote.setTarget (juce::IPAddress ("127.0.0.21"), 10024);

            const auto dump = getRemoteDevicesDump (true);
            expect (dump.startsWith ("Remote: 127.0.0.20:10023 to 127.0.0.30\nDict: \n<?xml"), dump);
            // The separator runs straight into the next entry without a line end. The second
            // translator got no device address, so nothing is checked after "to".
            expect (dump.contains ("----------------Remote: 127.0.0.21:10024 to "), dump);
            expect (dump.endsWith ("\n----------------"));
            // The argument decides whether the dictionaries are included.
            expect (! getRemoteDevicesDump (false).contains ("Dict: "));
        }

        beginTest ("shortcut lines: the name cleaned, the key described by the framework");
        {
            // The expected text comes from the framework too, because the description of a key
            // differs between platforms.
            const auto key = juce::KeyPress::createFromDescription ("CMD + CTL + ALT + D").getTextDescription();
            // The double space becomes one, and the trailing colon is dropped before a new one is
            // added, so there is never a second.
            expectEquals (appendShortcutLine ("Keys", "MIDI  Settings: ", "CMD + CTL + ALT + D", {}),
                          "Keys\nMIDI Settings: " + key);
            // Empty text before the line still gives the leading line break, and a second key is
            // joined with "or".
            expectEquals (appendShortcutLine ({}, "Zoom", "CMD + +", "CMD + numpad +"),
                          "\nZoom: " + juce::KeyPress::createFromDescription ("CMD + +").getTextDescription() + " or "
                              + juce::KeyPress::createFromDescription ("CMD + numpad +").getTextDescription());
        }
    }
};

static DiagnosticTextsTests diagnosticTextsTests;
