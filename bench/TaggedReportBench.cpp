// A 200-line status report refreshed with one changed line: the in-place rendering (only the
// changed line rewritten, tags, colours and fonts applied) beside juce::TextEditor::setText
// of the whole report. Run under Xvfb:
//   tools/run-with-xvfb.sh ./build-bench/bench/vorna_bench_tagged_report

#include "BenchSupport.h"
#include "client/OscMsgSenderAdvanced.h"
#include "gui/status/TaggedReportText.h"
#include "gui/toolkit/OscGUIElement.h"
#include "gui/toolkit/VORNALookAndFeel.h"

namespace
{
    // Parent of both editors and the OscGUIElement that formatTaggedReportText needs; the
    // overrides are empty because only the text rendering is measured.
    struct Element : juce::Component, OscGUIElement
    {
        explicit Element (OscMsgSenderAdvanced* connection) : OscGUIElement (nullptr, nullptr, connection)
        {
            setLookAndFeel (&lf);
            setSize (900, 900);
        }
        // lf is a member and dies before the Component base, so it must be detached here first.
        ~Element() override { setLookAndFeel (nullptr); }
        void resized() override {}
        void testModeStep() override {}
        void updateFromState (bool) override {}
        VORNALookAndFeel lf;
    };

    // Indices divisible by 20 become headings and ignore changed; other lines read 3, or 7 at that
    // index.
    juce::StringArray makeReport (int changed)
    {
        static const char* const tags[] = { "<OK>", "<WARN>", "", "<INFO>", "<ERROR>", "<EXT CTRL>" };
        juce::StringArray lines;
        for (int i = 0; i < 200; ++i)
            lines.add (i % 20 == 0 ? "Section " + juce::String (i / 20) + ":"
                                   : "  Entry " + juce::String (i) + " value " + juce::String (i == changed ? 7 : 3)
                                         + tags[i % 6]);
        return lines;
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    OscMsgSenderAdvanced connection;
    Element element (&connection);
    juce::TextEditor ours, reference;
    for (auto* editor : { &ours, &reference })
    {
        editor->setMultiLine (true, true);
        editor->setSize (900, 900);
        // As children, the editors inherit the look and feel set on element.
        element.addAndMakeVisible (*editor);
    }

    // Index 100 is the heading "Section 5:", so a holds no 7 at all; b has it in entry 101. The
    // two reports therefore differ in exactly one line.
    const auto a = makeReport (100), b = makeReport (101);
    const auto aText = a.joinIntoString ("\n"), bText = b.joinIntoString ("\n");
    // Filled before timing, so the first measured call already changes one line instead of
    // building the report.
    formatTaggedReportText (ours, a, &element);

    int flip = 0;
    const double inPlace = bench::secondsPerCall (9, 40, [&]
    {
        // Odd counts pick b, even ones a, so successive calls never repeat a report.
        formatTaggedReportText (ours, (++flip & 1) ? b : a, &element);
    });
    const double whole = bench::secondsPerCall (9, 40, [&]
    {
        reference.setText ((++flip & 1) ? bText : aText, false);
    });

    bench::printLine ("tagged report refresh, 200 lines, one changed", inPlace * 1.0e3, whole * 1.0e3, "ms");
    return 0;
}
