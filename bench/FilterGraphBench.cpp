// One paint of a 1000-pixel EQ curve editor with four bands, each just after one band
// changed (as while its point is dragged, so nothing of the curve is left from the paint
// before), beside the framework alone evaluating the same four bands at the same
// frequencies (one per pixel) with juce::dsp::IIR::Coefficients::getMagnitudeForFrequency.
// Run under Xvfb:
//   tools/run-with-xvfb.sh ./build-bench/bench/vorna_bench_filter_graph

#include "BenchSupport.h"
#include "gui/mix/FilterGraph.h"
#include "gui/toolkit/OscGUIElement.h"
#include "gui/toolkit/VORNALookAndFeel.h"
#include "model/IIRParams.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
    // The element the graph takes its font from, with the application's look-and-feel.
    struct Host : juce::Component, OscGUIElement
    {
        Host()
        {
            lf.setWindowSize (1980, 1080);
            setLookAndFeel (&lf);
        }
        ~Host() override { setLookAndFeel (nullptr); }

        void resized() override {}
        void testModeStep() override {}
        void updateFromState (bool) override {}

        VORNALookAndFeel lf;
    };

    IIRParams band (const char* type, float f, float q, float gainDb)
    {
        IIRParams p;
        p.type = type;
        p.c1 = f;
        p.c2 = q;
        p.c3 = juce::Decibels::decibelsToGain (gainDb);
        return p;
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    const double fs = 48000.0;
    const int width = 1000;
    {
        Host host;
        host.setSize (width, 300);
        FilterGraph graph;
        host.addAndMakeVisible (graph);
        graph.setBounds (0, 0, width, 300);
        graph.setFreqRange (20.0f, 20000.0f);
        graph.setMaxDb (12.0f);

        const IIRParams bands[] = { band ("LowShelf", 100.0f, 0.7f, -6.0f), band ("PeakFilter", 600.0f, 1.0f, 4.0f),
                                    band ("PeakFilter", 3000.0f, 2.0f, -3.0f), band ("HighShelf", 9000.0f, 0.7f, 5.0f) };
        std::vector<juce::dsp::IIR::Coefficients<double>::Ptr> reference;
        for (int i = 0; i < 4; ++i)
        {
            const auto c = makeIIRCoefficients (bands[i], (float) fs);
            graph.setFilter (i, fs, c);
            const auto* k = c.coefficients;
            reference.push_back (new juce::dsp::IIR::Coefficients<double> (k[0], k[1], k[2], 1.0, k[3], k[4]));
        }

        // The frequencies the trace visits: one per pixel.
        std::vector<double> frequencies;
        for (float x = 2.5f; x < (float) width - 2.5f; x += 1.0f)
            frequencies.push_back (x == 2.5f ? graph.lowFreq : graph.xToFrequency (x));

        // The band dragged: the peak at 600 Hz, its gain stepping between two values.
        const juce::IIRCoefficients dragged[] = { makeIIRCoefficients (band ("PeakFilter", 600.0f, 1.0f, 4.0f), (float) fs),
                                                  makeIIRCoefficients (band ("PeakFilter", 600.0f, 1.0f, 4.5f), (float) fs) };
        int step = 0;
        juce::Image image (juce::Image::ARGB, width, 300, true);
        const double ours = bench::secondsPerCall (15, 20, [&]
        {
            graph.setFilter (1, fs, dragged[++step % 2]);
            juce::Graphics g (image);
            graph.paintEntireComponent (g, false);
        });

        volatile double sink = 0.0;
        const double framework = bench::secondsPerCall (15, 20, [&]
        {
            double total = 0.0;
            for (auto f : frequencies)
            {
                double product = 1.0;
                for (auto& r : reference)
                    product *= r->getMagnitudeForFrequency (f, fs);
                total += juce::Decibels::gainToDecibels (product, -100.0);
            }
            sink = sink + total;
        });

        bench::printLine ("filter graph paint, 1000 px, 4 bands", ours * 1000.0, framework * 1000.0, "ms");
    }
    return 0;
}
