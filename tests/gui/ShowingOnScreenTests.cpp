#include "TestHelpers.h"
#include "gui/toolkit/ShowingOnScreen.h"
#include "messaging/VornaTime.h"

namespace
{
    // The clock stands still for a scope; time then moves only when the test says so.
    struct StoppedShowingClock
    {
        StoppedShowingClock() { VornaTime::freezeForTesting (true); }
        // The offset built up by advancing the clock is dropped as well, so tests that run later
        // do not see a shifted time.
        ~StoppedShowingClock() { VornaTime::freezeForTesting (false); VornaTime::resetTestOffset(); }
    };

    // A window of no window system that counts how often it is asked whether it is minimised
    // (each question is a round trip to the X server for a real window).
    struct CountingPeer : juce::ComponentPeer
    {
        CountingPeer (juce::Component& c) : juce::ComponentPeer (c, 0) {}

        bool isMinimised() const override { ++questions; return minimised; }
        // Only the flag changes and nobody is told, so the new state is found out by asking again.
        void setMinimised (bool m) override { minimised = m; }

        void* getNativeHandle() const override { return nullptr; }
        void setVisible (bool) override {}
        void setTitle (const juce::String&) override {}
        void setBounds (const juce::Rectangle<int>& b, bool) override { bounds = b; }
        juce::Rectangle<int> getBounds() const override { return bounds; }
        juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
        juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
        void setFullScreen (bool) override {}
        bool isFullScreen() const override { return false; }
        void setIcon (const juce::Image&) override {}
        bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
        OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
        juce::BorderSize<int> getFrameSize() const override { return {}; }
        bool setAlwaysOnTop (bool) override { return false; }
        void toFront (bool) override {}
        void toBehind (juce::ComponentPeer*) override {}
        bool isFocused() const override { return false; }
        void grabFocus() override {}
        void repaint (const juce::Rectangle<int>&) override {}
        void performAnyPendingRepaintsNow() override {}
        void setAlpha (float) override {}
        juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }
        void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

        bool minimised = false;
        // Mutable because isMinimised is const. The framework's isShowing asks through the same
        // method and is counted too, so the counting case must not call it.
        mutable int questions = 0;
        juce::Rectangle<int> bounds;
    };

    // A top-level component whose window is a CountingPeer.
    struct CountedWindow : juce::Component
    {
        CountedWindow() : juce::Component ("window") {}
        juce::ComponentPeer* createNewPeer (int, void*) override { return peer = new CountingPeer (*this); }
        // The component owns the peer and deletes it in removeFromDesktop. This pointer only looks
        // at it and must not be used after that.
        CountingPeer* peer = nullptr;
    };
}

class ShowingOnScreenTests : public juce::UnitTest
{
public:
    ShowingOnScreenTests() : juce::UnitTest ("Showing on screen", "gui") {}

    void runTest() override
    {
        beginTest ("visibility up to the window and the window's minimised state answer as the framework's isShowing");
        {
            StoppedShowingClock clock;
            CountedWindow window;
            juce::Component panel ("panel"), strip ("strip"), loose ("loose");
            window.setBounds (0, 0, 200, 100);
            // addChildComponent leaves a child hidden, so the first row starts with nothing
            // visible.
            window.addChildComponent (panel);
            panel.addChildComponent (strip);
            window.addToDesktop (0);
            expect (window.peer != nullptr);

            // Moving the clock by a full interval ends the earlier answer. Otherwise a row right
            // after setMinimised would compare an old answer with isShowing, which asks each time.
            const auto same = [&] (const juce::String& what)
            {
                // Each row with a fresh answer about the window.
                VornaTime::advanceForTesting (minimisedStateIntervalMs);
                for (juce::Component* c : { (juce::Component*) &window, &panel, &strip, &loose })
                    expect (isShowingOnScreen (*c) == c->isShowing(), what + ": " + c->getName());
            };

            same ("all hidden");
            for (juce::Component* c : { (juce::Component*) &window, &panel, &strip, &loose })
                c->setVisible (true);
            expect (isShowingOnScreen (strip), "a visible strip in a visible window");
            expect (! isShowingOnScreen (loose), "a component in no window");
            same ("all visible");
            panel.setVisible (false);
            // The clock has not moved since the last row, so the parents' visibility has to be
            // looked up on each call and not remembered.
            expect (! isShowingOnScreen (strip), "a strip whose parent was hidden, at once");
            same ("the panel hidden");
            panel.setVisible (true);
            window.peer->setMinimised (true);
            same ("the window minimised");
            window.peer->setMinimised (false);
            window.setVisible (false);
            same ("the window hidden");
            window.removeFromDesktop();
            same ("the window gone");
        }

        beginTest ("a window is asked whether it is minimised once per interval, for all its strips");
        {
            StoppedShowingClock clock;
            CountedWindow window;
            juce::OwnedArray<juce::Component> strips;
            window.setBounds (0, 0, 200, 100);
            for (int i = 0; i < 64; ++i)
                window.addAndMakeVisible (strips.add (new juce::Component()));
            window.addToDesktop (0);
            window.setVisible (true);
            auto& peer = *window.peer;

            VornaTime::advanceForTesting (minimisedStateIntervalMs);
            // Taken after the setup, so that questions asked while the window was put on the
            // desktop do not count.
            const int before = peer.questions;
            for (auto* s : strips)
                expect (isShowingOnScreen (*s));
            expectEquals (peer.questions - before, 1, "one question for a refresh of 64 strips");

            peer.setMinimised (true);
            // One millisecond short of the interval the old answer must still hold; the single
            // step after it reaches the interval exactly, and that is already enough for a new
            // question.
            VornaTime::advanceForTesting (minimisedStateIntervalMs - 1);
            expect (isShowingOnScreen (*strips[0]), "within the interval the answer before it stands");
            VornaTime::advanceForTesting (1);
            expect (! isShowingOnScreen (*strips[0]), "minimised, once the interval is over");
            expect (! isShowingOnScreen (window), "the window itself too");
            // One question for the 64 strips and one after the interval ran out; asking about the
            // window itself used the second answer again.
            expectEquals (peer.questions - before, 2);

            peer.setMinimised (false);
            VornaTime::advanceForTesting (minimisedStateIntervalMs);
            // The last strip stands for the others, as all share the answer about their window.
            expect (isShowingOnScreen (*strips[63]), "restored, once the interval is over");
            window.removeFromDesktop();
        }
    }
};

static ShowingOnScreenTests showingOnScreenTests;
