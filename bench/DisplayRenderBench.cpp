// Eight front-panel displays rendered as the controller's 500 ms tick renders them (paint the
// three lines, threshold into the display image, the picture as hexadecimal text), against
// the same texts drawn into eight plain 36 x 24 images and juce::BigInteger::toString (16) of
// an equal bitmap. The connection holds its sends (they wait in its queue), so no datagram
// is written.
//   ./build-bench/bench/vorna_bench_display_render

#include "BenchSupport.h"
#include "client/OscMsgSenderAdvanced.h"
#include "panel/ControllerText.h"

#include <memory>
#include <vector>

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    OscMsgSenderAdvanced connection;
    connection.holdPassesForTesting (true);

    std::vector<std::unique_ptr<ControllerText>> elements;
    for (int n = 1; n <= 8; ++n)
    {
        auto e = std::make_unique<ControllerText> (n, &connection, nullptr);
        e->setTitle ("CH " + juce::String (n));
        e->setLine2Text ("-" + juce::String (n * 3));
        e->setLine3TextRight ("dB");
        elements.push_back (std::move (e));
    }

    std::vector<juce::Image> plain;
    for (int n = 0; n < 8; ++n)
        plain.emplace_back (juce::Image::ARGB, 36, 24, true);

    const auto ours = bench::secondsPerCall (15, 200, [&]
    {
        for (auto& e : elements)
            e->renderDisplay (true);
    });

    juce::BigInteger bits;
    for (int j = 0; j < 864; j += 3)
        bits.setBit (j);

    const auto reference = bench::secondsPerCall (15, 200, [&]
    {
        for (size_t i = 0; i < plain.size(); ++i)
        {
            auto& image = plain[i];
            image.clear (image.getBounds());
            juce::Graphics g (image);
            g.setColour (juce::Colours::black);
            g.setFont (ControllerText::getTitleFont());
            g.drawSingleLineText (elements[i]->getTitle(), 0, 7);
            g.setFont (ControllerText::getValueFont());
            g.drawSingleLineText (elements[i]->getLine2Text(), 20, 15);
            g.drawSingleLineText (elements[i]->getLine3Text(), 26, 24);
            const auto text = bits.toString (16);
            juce::ignoreUnused (text);
        }
    });

    bench::printLine ("eight display renders", ours * 1.0e6, reference * 1.0e6, "us");
    return 0;
}
