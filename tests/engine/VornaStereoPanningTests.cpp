/*
 * Checks four stereo panning laws that act as direction-dependent filters but produce only a gain
 * per channel. A table pairs each law with its expected gains, and all are driven through the same
 * base-class interface. A render lambda fills two shared buffers and expectGains then judges them,
 * so it has to follow the render it is meant for. The sections cover the gains themselves, the
 * folding of angles, and the exact values at the side.
 */
#include "engine/VornaStereoPanning.h"

#include <juce_core/juce_core.h>

#include <memory>

class VornaStereoPanningTests : public juce::UnitTest
{
public:
    VornaStereoPanningTests() : juce::UnitTest ("VornaStereoPanning", "engine") {}

    void runTest() override
    {
        struct Law
        {
            const char* name;
            std::unique_ptr<DummyDirectionDependentFilter> filter;
            float centre[2], left90[2], left45[2];
        };

        // K1 and K2 agree at the centre and at the side, so only the 45 degree column tells them
        // apart: 0.85355 is (1 + sin 45) / 2, while 0.75 is (1 + 45 / 90) / 2. The last section
        // picks laws by index, so the order of the rows matters.
        Law laws[] {
            { "K1", std::make_unique<VornaStereoPanningK1>(), { 0.5f, 0.5f }, { 1.0f, 0.0f }, { 0.85355f, 0.14645f } },
            { "K2", std::make_unique<VornaStereoPanningK2>(), { 0.5f, 0.5f }, { 1.0f, 0.0f }, { 0.75f, 0.25f } },
            { "D1", std::make_unique<VornaStereoPanningD1>(), { 0.7071f, 0.7071f }, { 1.018224f, 0.0f }, { 0.86266f, 0.35355f } },
            { "D2", std::make_unique<VornaStereoPanningD2>(), { 0.70322f, 0.70322f }, { 0.9945f, 0.0f }, { 0.91880f, 0.38058f } },
        };

        float first[64], second[64];

        auto render = [&] (DummyDirectionDependentFilter& f, float azimuth, float elevation = 0.0f)
        {
            // The 99s make unwritten taps fail the zero check in expectGains.
            std::fill (first, first + 64, 99.0f);
            std::fill (second, second + 64, 99.0f);
            f.getFilterForDirection (azimuth, elevation, first, second);
        };

        auto expectGains = [&] (const juce::String& what, float g1, float g2)
        {
            expectWithinAbsoluteError (first[0], g1, 0.00002f, what + " first");
            expectWithinAbsoluteError (second[0], g2, 0.00002f, what + " second");

            // Taps 1 to 63 of both channels must be exactly zero, with no tolerance, since a tiny
            // value there would already be an echo and not a pure gain.
            int nonZeroAfterTap0 = 0;
            for (int i = 1; i < 64; ++i)
                nonZeroAfterTap0 += (first[i] != 0.0f) + (second[i] != 0.0f);
            expectEquals (nonZeroAfterTap0, 0, what + ": a pure gain at tap 0");
        };

        beginTest ("gains of the four laws at the centre, at +-90 and at 45 degrees");
        // The loop takes a reference because a Law owns its filter through a unique_ptr and cannot
        // be copied.
        for (auto& law : laws)
        {
            const juce::String name (law.name);
            expect (law.filter->isLoaded());
            expectEquals (law.filter->getFilterLength(), 64);

            render (*law.filter, 0.0f);
            expectGains (name + " at 0", law.centre[0], law.centre[1]);

            render (*law.filter, 90.0f);
            expectGains (name + " at 90", law.left90[0], law.left90[1]);

            render (*law.filter, -90.0f);
            // The mirrored side swaps the channels: K1 gives 1 and 0 at 90, so 0 and 1 are
            // expected here.
            expectGains (name + " at -90 (mirrored)", law.left90[1], law.left90[0]);

            render (*law.filter, 45.0f);
            expectGains (name + " at 45", law.left45[0], law.left45[1]);
        }

        beginTest ("front and back render alike, elevation is ignored, +-270 folds to -+90");
        for (auto& law : laws)
        {
            const juce::String name (law.name);
            for (float azimuth : { 180.0f, -180.0f })
            {
                render (*law.filter, azimuth, 60.0f);
                expectGains (name + " at " + juce::String (azimuth), law.centre[0], law.centre[1]);
            }

            render (*law.filter, 120.0f);
            // The next render overwrites both buffers, so the gains for 120 are kept here. Folding
            // gives 180 - 120 = 60, and the differing elevations, 0 and -30, let one comparison
            // cover both rules. It is exact, so both directions must reach the same float values.
            const float g1 = first[0], g2 = second[0];
            render (*law.filter, 60.0f, -30.0f);
            expectEquals (first[0], g1, name + ": 120 renders as 60");
            expectEquals (second[0], g2, name + ": 120 renders as 60");

            // 270 wraps to -90 and expects the swapped pair; -270 wraps to 90 and expects the
            // plain one.
            render (*law.filter, 270.0f);
            expectGains (name + " at 270", law.left90[1], law.left90[0]);
            render (*law.filter, -270.0f);
            expectGains (name + " at -270", law.left90[0], law.left90[1]);
        }

        beginTest ("K2 is exactly 1 and 0 at the side; D1 exceeds unity on the near side");
        {
            // Exact comparisons, stricter than the 0.00002 tolerance above: the far channel must
            // be truly silent.
            render (*laws[1].filter, 90.0f);
            expect (first[0] == 1.0f && second[0] == 0.0f);
            render (*laws[0].filter, 90.0f);
            expect (first[0] == 1.0f && second[0] == 0.0f);
            render (*laws[2].filter, 90.0f);
            // The table expects 1.018224 here, about +0.16 dB, so a full-scale signal panned fully
            // to one side can pass full scale under this law.
            expect (first[0] > 1.0f);
        }
    }
};

static VornaStereoPanningTests vornaStereoPanningTests;
