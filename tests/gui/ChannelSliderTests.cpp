/*
 * Drives the channel strip and the mix-volume strip with made-up mouse events, typed text, toggles
 * and direct button calls, then compares what the control shows, what the mix model holds and
 * which messages the recording connection was given. Strip joins a connected mix, a host component
 * and one laid-out channel strip; the tests for a linked pair, the application window and the mix
 * strip build their own set-up. Time-dependent sends are checked by advancing the fixture's clock
 * by hand, except the repeat while the fader is held, which waits in real time. Two tests also
 * render the controls to images, and one of them compares pixel colours.
 */
#include "WidgetTestSupport.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/toolkit/ChannelSlider.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/MasterVolumeSlider.h"
#include "messaging/AppSettings.h"
#include "model/LockHolder.h"

#include <cmath>

namespace
{
    // Gain address of channel 3 in mix 1, the channel that the fixture's strip controls. Messages
    // for the partner or for all mixes go to other addresses, so a count on this one leaves them
    // out.
    const juce::String gainAddress ("/Vg/ui/1/ch/3/gaindB");

    // A channel strip ready for use on the fixture's mix. The base class is constructed first, so
    // user, channel and connection exist when the strip takes their pointers. The forced refresh
    // at the end of the constructor brings the controls in line with the channel before a test
    // reads a thumb position.
    struct Strip : ConnectedMixFixture
    {
        Strip()
        {
            strip = std::make_unique<ChannelSlider> (&user, channel, &connection);
            host.addAndMakeVisible (*strip);
            strip->setBounds (0, 0, 80, 700);
            strip->updateFromState (true);
        }

        // The fader's y for a gain, in the fader's own coordinates.
        float yOf (double gain) { return strip->getSlider().getPositionOfValue (gain); }

        // The position and the mouse-down point are the same here, as the mouse has not moved yet.
        // The fader's handler is called directly, so the event's coordinates are the fader's own,
        // the same ones yOf returns.
        void press (float y) { strip->getSlider().mouseDown (makeMouseEvent (strip->getSlider(), { 20.0f, y }, { 20.0f, y })); }
        void drag (juce::Point<float> from, juce::Point<float> to)
        {
            // The current position goes first and the point of the press second, the reverse of
            // this helper's own parameters. Swapping them would turn an upward drag into a
            // downward one.
            strip->getSlider().mouseDrag (makeMouseEvent (strip->getSlider(), to, from));
        }
        void release (juce::Point<float> from, juce::Point<float> to)
        {
            strip->getSlider().mouseUp (makeMouseEvent (strip->getSlider(), to, from));
        }

        // Declared before the strip so that it is destroyed after it: the strip can still leave
        // its parent when it goes.
        WidgetHost host;
        std::unique_ptr<ChannelSlider> strip;
    };
}

// Each block builds its own fixture, so gains and recorded messages do not carry over to the next.
// The help flag is static and the application settings are reached through a global function, so
// blocks that change them put them back themselves.
class ChannelSliderTests : public juce::UnitTest
{
public:
    ChannelSliderTests() : juce::UnitTest ("Channel and mix-volume strips", "gui") {}

    void runTest() override
    {
        beginTest ("fader law: the travel shows -80.5 to 0 dB with -20 dB in the middle");
        {
            Strip s;
            auto& slider = s.strip->getSlider();
            // The skew is log 0.5 / log ((mid - min) / (max - min)). With the minimum at -80.5 dB
            // (gain 0.0000944), the middle at -20 dB (0.1) and the end at 0 dB (1), the ratio is
            // 0.0999 and the skew 0.30092.
            expectWithinAbsoluteError (slider.getSkewFactor(), 0.30092, 0.00002);

            const double positions[] = { 0, 0.1, 0.25, 0.5, 0.75, 0.9, 1 };
            const double shown[] = { -80.5, -64.9, -39.9, -20.0, -8.3, -3.0, 0 };
            // A position p stands for the gain min + (max - min) * p^(1 / skew). For 0.25 the
            // power is 0.00998, plus the minimum 0.01008, which is -39.9 dB.
            for (int i = 0; i < 7; ++i)
                expectWithinAbsoluteError ((double) RscSlider::gainToDb (slider.proportionOfLengthToValue (positions[i])),
                                           shown[i], 0.05, "position " + juce::String (positions[i]));

            // A mid gain at or above the peak (a console lowered "ChPeakGainDB") keeps a finite skew.
            for (double mid : { 1.0, 2.0, 0.0 })
            {
                // The plain formula breaks down for all three: a mid equal to the end gives log 1
                // = 0 and a division by zero, a mid of 2 gives a negative skew, and a mid of 0
                // lies below the minimum, where the logarithm has no real value.
                const auto k = RscSlider::computeSkew (RscSlider::minimumGain, 1.0, mid);
                expect (std::isfinite (k) && k > 0.0, "mid " + juce::String (mid));
            }
        }

        beginTest ("a press on the thumb and a vertical drag send, a press off the thumb or a horizontal drag do not");
        {
            Strip s;
            const float thumb = s.yOf (s.channel->getChannelGain());

            // The press lands 100 pixels below the thumb, and the drag then crosses the thumb's
            // place. This shows that the point of the press decides for the whole gesture, not
            // where the mouse passes later.
            s.press (thumb + 100.0f);
            s.drag ({ 20.0f, thumb + 100.0f }, { 20.0f, thumb - 50.0f });
            s.release ({ 20.0f, thumb + 100.0f }, { 20.0f, thumb - 50.0f });
            expectEquals (s.connection.count (gainAddress), 0, "a press off the thumb");
            expectWithinAbsoluteError (s.channel->getChannelGainDb(), -20.0f, 0.01f);

            // There is no release after the horizontal move, so the vertical drag that follows
            // belongs to the same press: a sideways start does not end the gesture.
            s.press (thumb);
            s.drag ({ 20.0f, thumb }, { 60.0f, thumb });
            expectEquals (s.connection.count (gainAddress), 0, "a horizontal drag");

            s.drag ({ 20.0f, thumb }, { 20.0f, thumb - 100.0f });
            const auto sent = sentFloats (s.connection, gainAddress);
            expect (sent.size() == 1, "one send from the drag");
            // The slider's value is a linear gain while the message and the model are read in dB,
            // so it is converted before comparing.
            const auto fader = RscSlider::gainToDb (s.strip->getSlider().getValue());
            expect (fader > -20.0f, "the fader moved up");
            // A failed expect does not stop the test, so the size is checked again before the
            // first element is read.
            if (sent.size() == 1)
                expectWithinAbsoluteError (sent[0], fader, 0.01f);
            expectWithinAbsoluteError (s.channel->getChannelGainDb(), fader, 0.01f, "the model holds it");

            // Within 20 ms nothing more; after it the next change goes.
            s.drag ({ 20.0f, thumb }, { 20.0f, thumb - 120.0f });
            // The clock has not moved since the first send, so the drag to -120 changes the fader
            // but sends nothing. At 21 ms, just past the 20 ms limit, the drag to -140 brings the
            // count to 2.
            expectEquals (s.connection.count (gainAddress), 1, "within the hold-off");
            s.clock.advance (21);
            s.drag ({ 20.0f, thumb }, { 20.0f, thumb - 140.0f });
            expectEquals (s.connection.count (gainAddress), 2, "after the hold-off");

            // The refresh within the hold-off does not pull the fader back.
            const auto held = s.strip->getSlider().getValue();
            // An unforced refresh while the fader is still held; the exact comparison shows that
            // it leaves the value alone rather than setting it again from the model.
            s.strip->updateFromState (false);
            expectEquals (s.strip->getSlider().getValue(), held);

            // Every 200 ms while held: the strip's framework timer, in real time.
            expect (waitUntil ([&] { return s.connection.count (gainAddress) >= 3; }), "the repeat while held");

            s.release ({ 20.0f, thumb }, { 20.0f, thumb - 140.0f });
            // The number of repeats varies with real time, so the release is judged by the last
            // message and not by a count.
            const auto all = sentFloats (s.connection, gainAddress);
            expectWithinAbsoluteError (all.back(), RscSlider::gainToDb (s.strip->getSlider().getValue()), 0.01f,
                                       "the release sends the fader's value");
            expectWithinAbsoluteError (s.channel->getChannelGainDb(), all.back(), 0.01f);

            // After the release, a refresh keeps the value (the model holds it).
            s.clock.advance (100);
            const auto released = s.strip->getSlider().getValue();
            s.strip->updateFromState (false);
            expectWithinAbsoluteError (s.strip->getSlider().getValue(), released, 1e-6);
        }

        beginTest ("solo, mute and a typed name change the channel only with its list's write side");
        {
            Strip s;
            // The synchronous notification runs the strip's handler before setToggleState returns,
            // so the checks can follow at once.
            const auto toggle = [] (juce::Button& b) { b.setToggleState (! b.getToggleState(), juce::sendNotificationSync); };
            {
                // Another thread (the one applying the unit's messages) writes the mix's channels.
                const LockHolder writer (s.user.getChannelSettingsList().getListLock());
                // These handlers run on the thread that holds the lock, so they have to give up
                // instead of waiting for it. Giving up includes putting the control back, as the
                // button has already flipped and the label already reads "Bass" when the handler
                // starts.
                toggle (s.strip->getSoloButton());
                toggle (s.strip->getMuteButton());
                s.strip->getNameLabel().setText ("Bass", juce::sendNotificationSync);

                expect (! s.channel->isSolo() && ! s.channel->isMuted(), "no flag changed beside the writer");
                expectEquals (s.channel->getChannelName(), juce::String ("Kick"), "no name changed beside the writer");
                expect (! s.strip->getSoloButton().getToggleState() && ! s.strip->getMuteButton().getToggleState(),
                        "the buttons show the channel as it stayed");
                expectEquals (s.strip->getNameLabel().getText(), juce::String ("Kick"), "so does the name");
                expectEquals (s.connection.count ("/Vg/ui/1/ch/3/solo") + s.connection.count ("/Vg/ui/1/ch/3/mute"), 0,
                              "nothing was sent");
            }

            // The writer's scope has ended, so the same click now goes through. A count of exactly
            // 1 also shows that the refused click was not kept and sent later.
            toggle (s.strip->getSoloButton());
            expect (s.channel->isSolo(), "solo once the writer is done");
            expectEquals (s.connection.count ("/Vg/ui/1/ch/3/solo"), 1);
        }

        beginTest ("a linked partner gets the same gain and its own message");
        {
            ConnectedMixFixture f;
            // The link is made before the strip is constructed, and the partner's meter is
            // expected without any refresh in between.
            f.channel->setLinkedStereoChannel (true, 4, &f.user.getChannelSettingsList());
            WidgetHost host;
            ChannelSlider strip (&f.user, f.channel, &f.connection);
            host.addAndMakeVisible (strip);
            strip.setBounds (0, 0, 80, 700);
            expect (strip.getPartnerMeter() != nullptr, "the first of the pair shows two meters");
            f.channel->setChannelGainDb (-6.0f);
            // The gain was set on the first channel's model, not with the fader. sendGain takes it
            // from there, brings the partner to the same -6 dB and sends one message for each of
            // the two channels.
            strip.sendGain();
            expectEquals (f.connection.count (gainAddress), 1);
            expectEquals (f.connection.count ("/Vg/ui/1/ch/4/gaindB"), 1);
            expectWithinAbsoluteError (f.second->getChannelGainDb(), -6.0f, 0.01f);
        }

        beginTest ("typed values: sign, comma, unit, off and infinity; limited by the peak gain");
        {
            Strip s;
            struct Case { const char* text; float expected; };
            // With the peak at 0 dB, "+3,5 dB" is read as 3.5 and limited to 0. At the other end
            // -120 dB is the floor: "-200" stops there, and the words for off and infinity give
            // the same value, with or without a minus sign.
            const Case cases[] = { { "+3,5 dB", 0.0f }, { "-12.5", -12.5f }, { "off", -120.0f }, { "-INF", -120.0f },
                                   { "inf", -120.0f }, { "-200", -120.0f } };

            for (auto& c : cases)
            {
                s.strip->getValueLabel().setText (c.text, juce::sendNotificationSync);
                expectWithinAbsoluteError (s.channel->getChannelGainDb(), c.expected, 0.01f, c.text);
            }
            expectEquals (s.channel->getChannelGainText (false), juce::String ("OFF"));

            // The peak is raised on both the connection and the mix before the same text is typed
            // again; now 3.5 dB lies below the limit and is kept whole.
            s.connection.setChannelPeakGainDb (6.0f);
            s.user.setChannelPeakGainDb (6.0f);
            s.strip->getValueLabel().setText ("+3,5 dB", juce::sendNotificationSync);
            expectWithinAbsoluteError (s.channel->getChannelGainDb(), 3.5f, 0.01f, "3.5 dB under a 6 dB peak");

            // A start of -10 dB differs from both 0 and -120, so text without a number that was
            // wrongly read as zero or as off would show up.
            s.channel->setChannelGainDb (-10.0f);
            for (auto* text : { "", "abc", "dB" })
            {
                s.strip->getValueLabel().setText (text, juce::sendNotificationSync);
                expectWithinAbsoluteError (s.channel->getChannelGainDb(), -10.0f, 0.01f, "nothing for \"" + juce::String (text) + "\"");
            }
            s.connection.setChannelPeakGainDb (0.0f);
        }

        beginTest ("step buttons: plus at OFF or -INF goes to -80 dB; the all-mixes gesture in admin mode");
        {
            Strip s;
            // One click has to reach -80 dB from either start; adding a normal step to -100 would
            // leave the channel far below the fader's travel.
            for (float start : { -100.0f, -200.0f })
            {
                s.channel->setChannelGainDb (start);
                s.strip->handleButtonClick (&s.strip->getPlusButton());
                expectWithinAbsoluteError (s.channel->getChannelGainDb(), -80.0f, 0.01f, juce::String (start));
            }

            s.channel->setChannelGainDb (-10.0f);
            // The gesture is set up with technician mode 40, a connected target, firmware 5.6.0
            // and the help flag. The click then sends one message whose address has a colon in
            // place of the mix number.
            s.connection.setTechnicianMode (40);
            s.connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
            s.connection.setConnectionState (true, true, {});
            s.connection.setUnitVersion (5, 6, 0);
            expectEquals (s.connection.getTechnicianMode(), 40);
            OscGUIElement::setHelpFlag (true);
            s.strip->handleButtonClick (&s.strip->getPlusButton());
            expectEquals (s.connection.count ("/Vg/ui/:/ch/3/incGaindB"), 1);
            // The flag is static and shared by all elements, so leaving it on would turn later
            // plus clicks into the all-mixes gesture as well.
            OscGUIElement::setHelpFlag (false);

            // The last version before 5.6.0 in this check: the count stays at 1, so the click sent
            // no further all-mixes message.
            s.connection.setUnitVersion (5, 5, 99);
            OscGUIElement::setHelpFlag (true);
            s.strip->handleButtonClick (&s.strip->getPlusButton());
            expectEquals (s.connection.count ("/Vg/ui/:/ch/3/incGaindB"), 1, "not on 5.5.99");
            OscGUIElement::setHelpFlag (false);
        }

        beginTest ("the all-mixes confirmation on the window; meter segments of 0 become 2");
        {
            ScopedConnectionSettings settings;
            MainVORNAappComponent main (false, 9111);
            auto& connection = main.getConnection();
            connection.setTechnicianMode (40);
            connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
            connection.setConnectionState (true, true, {});
            connection.setUnitVersion (5, 6, 0);

            RscUser user ("Mix 1");
            auto* channel = user.addChannel ("Kick", 3);
            channel->setChannelGainDb (-10.0f);
            // The setting has to be in place while the strip is constructed. It is removed right
            // after, so strips built later do not pick it up, and the meter still reports 2
            // segments.
            getAppSettings()->setValue ("ChannelSliderMeterSegments", 0);
            ChannelSlider strip (&user, channel, &connection);
            getAppSettings()->removeValue ("ChannelSliderMeterSegments");
            expectEquals (strip.getMeter().getNumSegments(), 2);

            LogCapture log;
            OscGUIElement::setHelpFlag (true);
            strip.handleButtonClick (&strip.getPlusButton());
            OscGUIElement::setHelpFlag (false);
            expectEquals (log.countContaining ("Gain of this channel adjusted in ALL mixes by 0.5dB!"), 1);
            connection.setConnectionState (false, true, {});
            connection.setTechnicianMode (20);
        }

        beginTest ("firmware 5.1.10 or older at the peak: the output level and every channel gain as one array");
        {
            Strip s;
            // 5.1.10 and 5.1.11 are the two sides of the version limit. On the older one a gain at
            // the 0 dB peak also sends the output level and channel 4, although channel 4 is not
            // linked.
            s.connection.setUnitVersion (5, 1, 10);
            s.channel->setChannelGainDb (0.0f);
            s.strip->sendGain();
            expectEquals (s.connection.count ("/Vg/ui/1/gaindB"), 1);
            expectEquals (s.connection.count ("/Vg/ui/1/ch/4/gaindB"), 1);
            const auto addresses = s.connection.getAddresses();
            expectEquals (addresses[0], juce::String ("/Vg/ui/1/gaindB"), "the output level first");

            // Without clearing, the messages of the older firmware would still be in the list, and
            // the comparison with a single address would fail.
            s.connection.clearSent();
            s.connection.setUnitVersion (5, 1, 11);
            s.strip->sendGain();
            expect (s.connection.getAddresses() == juce::StringArray (gainAddress), "newer firmware: one gain message");
        }

        beginTest ("a runtime change of the peak gain moves the range end at the next refresh");
        {
            Strip s;
            expectWithinAbsoluteError (s.strip->getSlider().getMaximum(), 1.0, 1e-6);
            // Only the connection's peak changes here, not the one the mix holds, and an unforced
            // refresh is enough to pick it up. The range end is a linear gain: 6 dB gives
            // 10^(6/20) = 1.995.
            s.connection.setChannelPeakGainDb (6.0f);
            s.strip->updateFromState (false);
            expectWithinAbsoluteError (s.strip->getSlider().getMaximum(), std::pow (10.0, 6.0 / 20.0), 1e-4);
            s.connection.setChannelPeakGainDb (0.0f);
        }

        beginTest ("names: cut to 18 characters, side suffix dropped, empty becomes CH 3");
        {
            Strip s;
            struct Case { const char* typed; bool linked; const char* expected; };
            const Case cases[] = { { "A very long channel name", false, "A very long channe" }, { "", false, "CH 3" },
                                   { "Keys L", true, "Keys" } };
            for (auto& c : cases)
            {
                // The link is set or cleared for each case, as the side suffix is dropped for a
                // linked channel: "Keys L" becomes "Keys". The first name is cut after its 18th
                // character, which leaves "A very long channe".
                s.channel->setLinkedStereoChannel (c.linked, 4, &s.user.getChannelSettingsList());
                s.strip->getNameLabel().setText (c.typed, juce::sendNotificationSync);
                expectEquals (s.channel->getChannelName(), juce::String (c.expected), c.typed);
                expectEquals (s.strip->getNameLabel().getText(), juce::String (c.expected));
            }
            expect (s.connection.count ("/Vg/ui/1/ch/3/name") >= 3, "each name is sent");
        }

        beginTest ("snapshots at -80.5, -20 and 0 dB: the thumb follows, the travel below it is lit");
        {
            SnapshotFolder snapshots;
            Strip s;
            s.channel->setColour ("FF30C0FF");
            // Larger than any y in the strip, so the first comparison passes. As y grows
            // downwards, a rising thumb means a smaller value each time.
            int lastThumb = 100000;
            for (double db : { -80.5, -20.0, 0.0 })
            {
                s.channel->setChannelGainDb ((float) db);
                s.clock.advance (100);
                s.strip->updateFromState (true);
                auto image = snapshots.snapshot (s.strip->getSlider(), "channel_slider_" + juce::String (db));
                const int thumbY = (int) s.yOf (s.channel->getChannelGain());
                expect (thumbY < lastThumb, "the thumb rises with the gain");
                lastThumb = thumbY;

                // The travel below the thumb is drawn in the thumb colour; above it only the track.
                const auto meanBlue = [&] (juce::Rectangle<int> area)
                {
                    double sum = 0;
                    // countPixels serves as a loop over the area: returning true counts each
                    // visited pixel, so n is their number and sum collects the blue weighted by
                    // opacity. If nothing is visited, n is 0 and the division is skipped.
                    const int n = countPixels (image, area, [&] (juce::Colour c) { sum += c.getBlue() * c.getFloatAlpha(); return true; });
                    return n > 0 ? sum / n : 0.0;
                };
                const int w = image.getWidth();
                // Both bands are 60 pixels high and keep 40 pixels away from the thumb's centre,
                // so that the thumb itself does not affect the mean. The channel colour has full
                // blue, which makes the lit part stand out in that component.
                const auto below = meanBlue ({ 10, thumbY + 40, w - 20, 60 });
                const auto above = meanBlue ({ 10, juce::jmax (0, thumbY - 100), w - 20, 60 });
                // Checked at -20 dB only: at either end of the travel one of the two bands has no
                // travel to measure.
                if (db > -80.0 && db < 0.0)
                    expect (below > above + 15, "travel below the thumb at " + juce::String (db) + ": " + juce::String (below)
                                                    + " / " + juce::String (above) + " y " + juce::String (thumbY));
            }
        }

        beginTest ("at 0 dB the thumb leaves the icon and the dB text in view, at every strip size");
        {
            SnapshotFolder snapshots;
            Strip s;
            s.channel->setColour ("FF30C0FF");
            s.channel->setIcon ("inst_guitar");
            s.channel->setChannelGainDb (0.0f);
            for (auto size : { juce::Point<int> (160, 980), juce::Point<int> (80, 700), juce::Point<int> (48, 420) })
            {
                s.strip->setBounds (0, 0, size.x, size.y);
                s.clock.advance (100);
                s.strip->updateFromState (true);
                const auto name = juce::String (size.x) + "x" + juce::String (size.y);
                snapshots.snapshot (*s.strip, "channel_strip_0dB_" + name);

                auto& slider = s.strip->getSlider();
                const auto r = (float) slider.getLookAndFeel().getSliderThumbRadius (slider);
                // yOf answers in the fader's coordinates, while the icon and text bounds are in
                // the strip's, so the fader's own offset is added. Rounding the rectangle outwards
                // makes a partly covered pixel count as an overlap.
                const auto centre = (float) slider.getY() + s.yOf (s.channel->getChannelGain());
                const auto thumb = juce::Rectangle<float> ((float) slider.getX(), centre - r, (float) slider.getWidth(), 2.0f * r)
                                       .getSmallestIntegerContainer();
                const auto icon = s.strip->getIconButton().getBounds();
                const auto text = s.strip->getValueLabel().getBounds();
                // An empty rectangle intersects nothing, so the icon must be visible and have a
                // size for the overlap check below to mean anything.
                expect (s.strip->getIconButton().isVisible() && ! icon.isEmpty(), name);
                expect (! thumb.intersects (icon), name + ": thumb " + thumb.toString() + ", icon " + icon.toString());
                expect (! thumb.intersects (text), name + ": thumb " + thumb.toString() + ", dB text " + text.toString());
                expect (thumb.getY() >= 0 && thumb.getBottom() <= s.strip->getMinusButton().getY(), name);
            }
        }

        beginTest ("the mix strip: kiosk mode hides Clear Solo, a type-6000 target only the meters show");
        {
            ConnectedMixFixture f;
            WidgetHost host;
            MasterVolumeSlider strip (&f.user, &f.connection);
            host.addAndMakeVisible (strip);
            strip.setBounds (0, 0, 120, 600);
            expect (strip.getClearSoloButton().isVisible());

            f.connection.setTechnicianMode (15);
            // The visibility is worked out in resized(), so it is called by hand after changing
            // the mode or the device type.
            strip.resized();
            expect (! strip.getClearSoloButton().isVisible(), "kiosk mode");
            // Back to mode 20 before the device type changes, so that the hidden Clear Solo button
            // in the next check is due to the type and not to kiosk mode.
            f.connection.setTechnicianMode (20);

            f.connection.setDeviceType (6000);
            strip.resized();
            expect (! strip.getSlider().isVisible() && ! strip.getClearSoloButton().isVisible()
                    && ! strip.getPlusButton().isVisible());
            expect (strip.getLeftMeter().isVisible() && strip.getRightMeter().isVisible());
            f.connection.setDeviceType (0);

            // Plus from below -80 dB goes to -80 dB; the level message leaves.
            f.user.setOutputLevelDb (-100.0f);
            // The handler is called directly, so it does not matter that no new layout has shown
            // the plus button again since the device type was reset.
            strip.handleButtonClick (&strip.getPlusButton());
            expectWithinAbsoluteError (f.user.getOutputLevelDb(), -80.0f, 0.01f);
            expect (f.connection.count ("/Vg/ui/1/gaindB") >= 1);
        }
    }
};

// Constructing the object adds it to JUCE's list of unit tests, which is how a runner finds it.
static ChannelSliderTests channelSliderTests;
