/*
 * Evaluates a chain of filter sections and draws their combined curve as dB or phase over a
 * logarithmic frequency axis, with one draggable dot per section. A drag moves a dot, its control
 * hears of the move, and the graph tells its listeners the section's index; they answer through
 * setFilter, which stores coefficients and repaints. Painting runs from cached trace frequencies
 * through per-section magnitudes to y values, a thinned path and its stroke. Those caches depend
 * on one another, so getTraceFrequencies has to run before any of them is read. The pixel
 * conversions are shared by the curve, the grid and the dots.
 */
#include "FilterGraph.h"

#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/OscGUIElement.h"
#include "gui/toolkit/VORNALookAndFeel.h"

#include <cmath>
#include <complex>
#include <limits>

namespace
{
    using Complex = std::complex<double>;

    constexpr double twoPi = 6.283185307179586;
    constexpr float pi = 3.1415927f;
    constexpr float floorDb = -100.0f;
    // A component is placed by its top left corner but the dot stands for its centre, so dotHalf
    // converts between the two.
    constexpr int dotSize = 40, dotHalf = dotSize / 2;

    // a / b without overflow in the intermediate products (Smith's method).
    Complex divideScaled (Complex a, Complex b)
    {
        const double br = b.real(), bi = b.imag();

        // Dividing by the larger part of b keeps the ratio r within -1..1. A zero b takes this
        // branch and gives NaN, which getMagnitudeDb turns into the floor and the phase trace into
        // 0.
        if (std::abs (br) >= std::abs (bi))
        {
            const double r = bi / br, d = br + bi * r;
            return { (a.real() + a.imag() * r) / d, (a.imag() - a.real() * r) / d };
        }

        // For 4 / 2i: r = 0, d = 2, and the result is (0, -4 / 2) = -2i.
        const double r = br / bi, d = bi + br * r;
        return { (a.real() * r + a.imag()) / d, (a.imag() * r - a.real()) / d };
    }

    // z^n by repeated squaring.
    Complex power (Complex z, int n)
    {
        Complex result (1.0, 0.0);
        for (; n > 0; n >>= 1)
        {
            // Each set bit of n multiplies in the current square: n = 5 (binary 101) takes z and
            // z^4. An n of 0 leaves 1, which the constant term of a polynomial relies on.
            if ((n & 1) != 0)
                result *= z;
            z *= z;
        }
        return result;
    }

    // Sums c[i] z^-i over the first count coefficients. An index past the end of a juce::Array
    // reads as 0, so a count larger than the list adds nothing.
    Complex polynomialAt (const juce::Array<double>& c, int count, Complex zInverse)
    {
        Complex sum;
        for (int i = 0; i < count; ++i)
            sum += c[i] * power (zInverse, i);
        return sum;
    }

    // |c0 + c1 z^-1 + c2 z^-2|^2 on the unit circle from cos w and cos 2w alone (the sum of
    // c_k c_l cos ((k - l) w)): no complex exponential per frequency. At most three
    // coefficients; rounding can take a true zero just below it.
    double squaredMagnitudeOnCircle (const juce::Array<double>& c, int count, double cosW, double cos2W)
    {
        // The count decides which terms take part, not the size of the list; c[0] is read in any
        // case, which is why isBiquad asks for a count of at least 1.
        const double c0 = c[0], c1 = count > 1 ? c[1] : 0.0, c2 = count > 2 ? c[2] : 0.0;
        // The clamp keeps the square root in getMagnitudeAtCosine real. Check with c = {1, 0, -1}
        // at w = 0: 1 + 1 + 0 - 2 = 0, the zero at DC.
        return juce::jmax (0.0, c0 * c0 + c1 * c1 + c2 * c2 + 2.0 * (c0 * c1 + c1 * c2) * cosW + 2.0 * c0 * c2 * cos2W);
    }

    // Everything a section's magnitude is computed from.
    bool sameSection (const FilterResponse& x, const FilterResponse& y)
    {
        // The comparison is exact: any changed bit of value means a new evaluation. A NaN
        // coefficient is unequal to itself, so such a section is evaluated again on each request.
        return x.sampleRate == y.sampleRate && x.numB == y.numB && x.numA == y.numA && x.gain == y.gain && x.b == y.b
            && x.a == y.a;
    }

    juce::String piText()
    {
        // The bytes are wrapped as UTF-8 explicitly because juce::String takes a plain char
        // pointer to be ASCII.
        return juce::String (juce::CharPointer_UTF8 ("\xcf\x80"));
    }
}

//==============================================================================
void FilterResponse::reset()
{
    // One coefficient of 1 on each side makes the quotient 1 at any frequency. The sample rate is
    // left as it was.
    numB = numA = 1;
    b = { 1.0 };
    a = { 1.0 };
    gain = 1.0;
}

void FilterResponse::setCoefficients (const float* c)
{
    // c must point to at least five floats. The a0 of 1 is stored as well, so that an index in
    // either list is the power of z^-1 it belongs to; gain is not touched.
    numB = numA = 3;
    b = { (double) c[0], (double) c[1], (double) c[2] };
    a = { 1.0, (double) c[3], (double) c[4] };
}

void FilterResponse::getResponse (double frequency, double& magnitude, double& phase) const
{
    // The angle per sample: 11025 Hz at 44100 Hz gives pi / 2, so z = i. The sample rate must not
    // be 0.
    const double omega = twoPi * frequency / sampleRate;

    // e^(j omega), with the base written as the number it is in the formula.
    const Complex z = omega == 0.0 ? Complex (1.0, 0.0) : std::exp (Complex (0.0, omega * std::log (2.71828183)));
    const Complex zInverse = divideScaled (Complex (1.0, 0.0), z);

    const auto h = divideScaled (polynomialAt (b, numB, zInverse), polynomialAt (a, numA, zInverse));
    // The gain scales the magnitude alone, so a negative gain would not show in the phase. The
    // phase of one section lies within -pi..pi and is not unwrapped here.
    magnitude = std::abs (h) * gain;
    phase = std::atan2 (h.imag(), h.real());
}

double FilterResponse::getMagnitude (double frequency) const
{
    // Other section sizes need the full complex evaluation; the phase it yields is dropped.
    if (! isBiquad())
    {
        double magnitude = 0.0, phase = 0.0;
        getResponse (frequency, magnitude, phase);
        return magnitude;
    }

    return getMagnitudeAtCosine (cosineOf (frequency, sampleRate));
}

bool FilterResponse::isBiquad() const noexcept
{
    // The counts and lists are public fields that can be set apart from one another, so the list
    // sizes are checked along with the counts.
    return numB <= 3 && numA <= 3 && numB >= 1 && numA >= 1 && b.size() >= numB && a.size() >= numA;
}

double FilterResponse::cosineOf (double frequency, double sampleRate)
{
    // The logarithm of the rounded base is a hair off 1. The same factor stands in getResponse, so
    // both ways evaluate the same angle.
    return std::cos (twoPi * frequency / sampleRate * std::log (2.71828183));
}

double FilterResponse::getMagnitudeAtCosine (double cosW) const
{
    // cos 2w = 2 cos^2 w - 1 saves a second cosine. The caller has to have checked isBiquad first,
    // since coefficients past the third are ignored here.
    const double cos2W = 2.0 * cosW * cosW - 1.0;
    return std::sqrt (squaredMagnitudeOnCircle (b, numB, cosW, cos2W) / squaredMagnitudeOnCircle (a, numA, cosW, cos2W))
           * gain;
}

//==============================================================================
FilterGraph::FilterControl::DraggableDot::DraggableDot (FilterControl& owner) : control (owner)
{
    setComponentID ("GainDot");
    setBounds (0, 0, dotSize, dotSize);
    // Asking for more visible pixels than the dot has, on all four sides, keeps the whole dot
    // inside its parent. Its centre therefore stops 20 pixels short of each edge, which
    // getFrequency and getGain allow for.
    constrainer.setMinimumOnscreenAmounts (0xffffff, 0xffffff, 0xffffff, 0xffffff);
}

void FilterGraph::FilterControl::DraggableDot::paint (juce::Graphics& g)
{
    g.setColour (fillColour);
    g.fillEllipse (getLocalBounds().toFloat());
}

void FilterGraph::FilterControl::DraggableDot::mouseDown (const juce::MouseEvent& e)
{
    // While held is set, setPosition leaves the dot alone, so an update coming back from a
    // listener cannot pull it from under the mouse.
    held = true;
    dragger.startDraggingComponent (this, e);
}

void FilterGraph::FilterControl::DraggableDot::mouseDrag (const juce::MouseEvent& e)
{
    // Moving the dot triggers componentMovedOrResized on its control, and that is how a drag
    // reaches the listeners; nothing is sent on release.
    dragger.dragComponent (this, e, &constrainer);
}

void FilterGraph::FilterControl::DraggableDot::mouseUp (const juce::MouseEvent&)
{
    held = false;
}

void FilterGraph::FilterControl::DraggableDot::mouseWheelMove (const juce::MouseEvent&,
                                                               const juce::MouseWheelDetails& wheel)
{
    control.changeValueByWheel (wheel.deltaY);
}

void FilterGraph::FilterControl::DraggableDot::mouseEnter (const juce::MouseEvent&)
{
    control.getGraph().repaint();
}

void FilterGraph::FilterControl::DraggableDot::mouseExit (const juce::MouseEvent&)
{
    control.getGraph().repaint();
}

//==============================================================================
FilterGraph::FilterControl::FilterControl (FilterGraph& owner) : graph (owner)
{
    position = positionOf (value);
    // The controls lie on top of each other, each covering the graph. Refusing clicks for itself
    // but not for its child lets the mouse reach the dots of the controls below and the graph.
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (dot);
    // Registered last, so the dot's initial setBounds does not call back into a graph still under
    // construction.
    dot.addComponentListener (this);
}

FilterGraph::FilterControl::~FilterControl()
{
    dot.removeComponentListener (this);
}

float FilterGraph::FilterControl::positionOf (float v) const
{
    // An empty range has no inside: its only place is the start.
    if (maxValue == minValue)
        return 0.0f;

    // With a range of 0..8 and a skew of 0.5, v = 2 gives (2 / 8)^0.5 = 0.5. A v below minValue
    // makes the base negative, which has no real power for a fractional skew.
    return std::pow ((v - minValue) / (maxValue - minValue), skew);
}

void FilterGraph::FilterControl::setRanges (float newMinFreq, float newMaxFreq, float newMinGain, float newMaxGain)
{
    // Stores the limits without moving the dot; getFrequency and getGain apply them the next time
    // they are asked.
    minFreq = newMinFreq;
    maxFreq = newMaxFreq;
    minGain = newMinGain;
    maxGain = newMaxGain;
}

void FilterGraph::FilterControl::setPosition (float frequency, float gain, float newValue)
{
    // The third value is skipped along with the place, so during a drag the control keeps its own
    // state.
    if (dot.isHeld())
        return;

    value = newValue;
    position = positionOf (value);
    // setBounds calls componentMovedOrResized before it returns. With notify off, that call ends
    // in the graph and a placement made by the program is not reported as a user's edit.
    notify = false;
    // Turns the centre into a corner and stops at the far edge: in a width of 500, x is at most
    // 460. There is no lower limit here; getFrequency reads a dot at or beyond the left edge as
    // minFreq.
    const auto x = juce::jmin ((float) (getWidth() - dotSize), graph.frequencyToX (frequency) - (float) dotHalf);
    const auto y = juce::jmin ((float) (getHeight() - dotSize), graph.dbToY (gain) - (float) dotHalf);
    // The place is cut to whole pixels, so reading the frequency or gain back gives the value of
    // that pixel rather than the exact number passed in.
    dot.setBounds ((int) x, (int) y, dotSize, dotSize);
    notify = true;
}

float FilterGraph::FilterControl::getFrequency() const
{
    const int cx = dot.getX() + dotHalf;

    // The centre cannot be dragged below pixel 20, so touching the edge stands for the end of the
    // range; otherwise the frequencies to the left of that pixel could not be reached.
    if (dot.getX() <= 0 || cx <= (int) graph.frequencyToX (minFreq))
        return minFreq;

    // Both sides are whole pixels, and the one pixel of slack makes a dot placed at maxFreq read
    // back as exactly maxFreq despite the rounding.
    if (dot.getRight() >= getWidth() || cx >= (int) graph.frequencyToX (maxFreq) - 1)
        return maxFreq;

    return graph.xToFrequency ((float) cx);
}

float FilterGraph::FilterControl::getGain() const
{
    const int cy = dot.getY() + dotHalf;

    // y grows downwards, so the top edge is the highest gain. Otherwise the rules are those of
    // getFrequency.
    if (dot.getY() <= 0 || cy <= (int) graph.dbToY (maxGain))
        return maxGain;

    if (dot.getBottom() >= getHeight() || cy >= (int) graph.dbToY (minGain) - 1)
        return minGain;

    return graph.yToDb ((float) cy);
}

void FilterGraph::FilterControl::changeValueByWheel (float deltaY)
{
    // Steps build on the stored position, which only the constructor, setPosition and this method
    // update; after a change to the range or skew, setPosition has to run again to bring it into
    // line. A deltaY of 0.4 moves it by 0.1.
    position = juce::jlimit (0.0f, 1.0f, position + 0.25f * deltaY);
    // The inverse of positionOf: in a range of 0..8 with a skew of 0.5, position 0.5 gives 8 x
    // 0.5^2 = 2. An empty range yields minValue.
    value = minValue + (maxValue - minValue) * std::pow (position, 1.0f / skew);
    graph.filterControlChanged (this, notify);
}

void FilterGraph::FilterControl::componentMovedOrResized (juce::Component&, bool, bool)
{
    // Reached both by a drag and by setPosition; notify tells the two apart.
    graph.filterControlChanged (this, notify);
}

//==============================================================================
FilterGraph::FilterGraph() : traceColour (getVornaPurpleColour())
{
    // Sections and controls are added in step, so one index means the same section in both arrays.
    for (int i = 0; i < numFilters; ++i)
    {
        filters.add (new FilterResponse());
        addAndMakeVisible (controls.add (new FilterControl (*this)));
    }

    // Comes after the controls are added, so that resized gives them their bounds.
    setSize (500, 300);
}

FilterGraph::~FilterGraph() = default;

void FilterGraph::setFreqRange (float low, float high)
{
    // The offset turns a low end of 0 into 0.1, since the logarithmic axis cannot start at 0. The
    // dots keep their pixels and so read as other frequencies until they are placed again.
    lowFreq = std::abs (low + 0.1f);
    highFreq = std::abs (high);
    repaint();
}

void FilterGraph::setMaxDb (float dB)
{
    // Must not be 0: getDbScale divides by it.
    maxdB = dB;
    repaint();
}

void FilterGraph::setTraceType (int type)
{
    // 1 shows the phase; any other number shows the magnitude in dB.
    traceType = type;
    repaint();
}

void FilterGraph::setTraceColour (juce::Colour colour)
{
    traceColour = colour;
    repaint();
}

void FilterGraph::setFilter (int index, double sampleRate, const juce::IIRCoefficients& coefficients)
{
    // An index outside the array yields a null pointer and is ignored, apart from the repaint
    // below.
    if (auto* section = filters[index]; section != nullptr && index < numFilters)
    {
        section->sampleRate = sampleRate;
        // No cache is cleared here: getSectionMagnitudes compares the section with the copy it
        // last evaluated and notices the change.
        section->setCoefficients (coefficients.coefficients);
    }

    repaint();
}

void FilterGraph::setDotColour (int index, juce::Colour colour)
{
    if (auto* control = controls[index])
    {
        control->getDot().fillColour = colour;
        control->getDot().repaint();
    }
}

float FilterGraph::getFilterFrequency (int index) const
{
    // An index outside the array gives a null pointer, reported as 0; the gain and value getters
    // below do the same.
    auto* control = controls[index];
    return control != nullptr ? control->getFrequency() : 0.0f;
}

float FilterGraph::getFilterGain (int index) const
{
    auto* control = controls[index];
    return control != nullptr ? control->getGain() : 0.0f;
}

float FilterGraph::getFilterValue (int index) const
{
    auto* control = controls[index];
    return control != nullptr ? control->getValue() : 0.0f;
}

void FilterGraph::getCombinedResponse (float frequency, double& magnitude, double& phase) const
{
    // Sections in series multiply their magnitudes and add their phases. The sum is not wrapped,
    // so it can lie several turns from 0.
    magnitude = 1.0;
    phase = 0.0;
    for (int i = 0; i < numFilters && i < filters.size(); ++i)
    {
        double m = 0.0, p = 0.0;
        filters.getUnchecked (i)->getResponse (frequency, m, p);
        magnitude *= m;
        phase += p;
    }
}

double FilterGraph::getCombinedMagnitude (float frequency) const
{
    // Starting from 1 makes an empty chain read 0 dB. The phase is left out, so biquads need no
    // complex arithmetic.
    double magnitude = 1.0;
    for (int i = 0; i < numFilters && i < filters.size(); ++i)
        magnitude *= filters.getUnchecked (i)->getMagnitude (frequency);
    return magnitude;
}

float FilterGraph::getMagnitudeDb (float frequency) const
{
    const double product = getCombinedMagnitude (frequency);

    // Not a positive finite number (a section with broken coefficients): the floor.
    if (! (product > 0.0) || ! std::isfinite (product))
        return floorDb;

    // A product of 2 gives about 6.02 dB; 0.000001 would be -120 dB and is raised to -100.
    return juce::jmax (floorDb, (float) (20.0 * std::log10 (product)));
}

float FilterGraph::getPhase (float frequency) const
{
    double product = 0.0, phase = 0.0;
    getCombinedResponse (frequency, product, phase);
    return (float) phase;
}

//==============================================================================
float FilterGraph::frequencyToX (float f) const
{
    // Equal ratios take equal widths inside a margin of 2.5 pixels per side. For 20..20000 Hz and
    // a width of 505, 200 Hz is a third of the way: 500 / 3 + 2.5, about 169.2.
    return std::log (f / lowFreq) / std::log (highFreq / lowFreq) * (float) (getWidth() - 5) + 2.5f;
}

float FilterGraph::xToFrequency (float x) const
{
    // The inverse of frequencyToX: x = 2.5 gives lowFreq, x = width - 2.5 gives highFreq.
    return lowFreq * std::pow (highFreq / lowFreq, (x - 2.5f) / (float) (getWidth() - 5));
}

float FilterGraph::getDbScale() const
{
    const auto n = (float) numHorizontalLines;
    return (1.0f - n) * (float) (getHeight() - 5) / ((n + 1.0f) * 2.0f * maxdB);
}

float FilterGraph::dbToY (float dB) const
{
    return (float) getHeight() / 2.0f + getDbScale() * dB;
}

float FilterGraph::yToDb (float y) const
{
    return (y - (float) getHeight() / 2.0f) / getDbScale();
}

// The phase counts in multiples of pi, like maxPhase. The scale is built as in getDbScale, so
// maxPhase lands on the same grid line as maxdB.
float FilterGraph::phaseToY (float phase) const
{
    const auto n = (float) numHorizontalLines;
    return (float) getHeight() / 2.0f + phase * (1.0f - n) * (float) (getHeight() - 5) / ((n + 1.0f) * 2.0f * maxPhase);
}

juce::Array<float> FilterGraph::getGridFrequencies() const
{
    juce::Array<float> result;

    // Written as a negation so that a NaN is refused too. Without these checks the loop below
    // could start from a meaningless step or run without end.
    if (! (lowFreq > 0.0f) || ! std::isfinite (lowFreq) || ! std::isfinite (highFreq))
        return result;

    const auto decade = [] (float f) { return std::pow (10.0f, std::floor (std::log10 (f))); };
    const auto d = decade (lowFreq);

    // Starts at the first multiple of the decade strictly above lowFreq, and the step grows with
    // each decade: from 20 come 30, 40 ... 90, 100, 200. highFreq itself is left out.
    for (float f = (std::floor (lowFreq / d) + 1.0f) * d; f < highFreq; f += decade (f))
        result.add (f);

    return result;
}

juce::String FilterGraph::getGridLabel (float frequency)
{
    // The comparison is exact, so a grid line gets a label when its value is precisely one of the
    // three.
    if (frequency == 100.0f || frequency == 1000.0f || frequency == 10000.0f)
        return frequency >= 1000.0f ? juce::String (frequency / 1000.0f, 0) + " kHz" : juce::String (frequency, 0) + " Hz";

    return {};
}

juce::String FilterGraph::getTooltipTextAt (float x) const
{
    const auto f = xToFrequency (x);

    // The phase is the plain sum of the sections and can differ from the drawn, unwrapped trace by
    // whole turns.
    if (traceType == 1)
        return juce::String (f, 1) + "Hz, " + juce::String (getPhase (f) / pi, 2) + piText() + "rad";

    return juce::String (f, 1) + "Hz, " + juce::String (getMagnitudeDb (f), 1) + "dB";
}

const std::vector<float>& FilterGraph::getTraceFrequencies() const
{
    // The frequencies depend on the width and the two ends of the axis alone, so they are rebuilt
    // when one of these changes.
    if (traceWidth != getWidth() || traceLow != lowFreq || traceHigh != highFreq)
    {
        traceWidth = getWidth();
        traceLow = lowFreq;
        traceHigh = highFreq;
        traceFrequencies.clear();
        const auto w = (float) getWidth();
        // One frequency per pixel column: a width of 500 gives 495 of them. The first is lowFreq
        // itself, free of the rounding in xToFrequency.
        for (float x = 2.5f; x < w - 2.5f; x += 1.0f)
            traceFrequencies.push_back (x == 2.5f ? lowFreq : xToFrequency (x));

        // Magnitudes and cosines are stored by trace index, so lists made for the former
        // frequencies would no longer match in length or meaning.
        for (auto& section : sectionTraces)
            section.valid = false;
        traceCosines.clear();
    }

    return traceFrequencies;
}

const std::vector<double>& FilterGraph::getTraceCosines (double sampleRate) const
{
    // Has to come before the search, because it may empty traceCosines. The reference returned
    // below holds until another rate is added or the frequencies change.
    const auto& frequencies = getTraceFrequencies();
    for (auto& entry : traceCosines)
        if (entry.first == sampleRate)
            return entry.second;

    // A rate no section uses any more makes room: there are never more rates than sections.
    if ((int) traceCosines.size() >= numFilters)
        traceCosines.erase (traceCosines.begin());

    std::vector<double> cosines (frequencies.size());
    for (size_t i = 0; i < frequencies.size(); ++i)
        cosines[i] = FilterResponse::cosineOf (frequencies[i], sampleRate);
    traceCosines.emplace_back (sampleRate, std::move (cosines));
    return traceCosines.back().second;
}

const std::vector<double>& FilterGraph::getSectionMagnitudes (int index) const
{
    const auto& frequencies = getTraceFrequencies();
    // Sized for all sections on first use. computeTraceYs keeps pointers to several of these lists
    // at once, and growing the vector between calls would leave them dangling.
    if ((int) sectionTraces.size() < numFilters)
        sectionTraces.resize ((size_t) numFilters);

    auto& cached = sectionTraces[(size_t) index];
    const auto& section = *filters.getUnchecked (index);
    if (! cached.valid || ! sameSection (cached.shown, section))
    {
        // The copy is what later calls compare with; public fields can be edited directly and are
        // still noticed.
        cached.shown = section;
        cached.magnitudes.resize (frequencies.size());
        if (section.isBiquad())
        {
            const auto& cosines = getTraceCosines (section.sampleRate);
            for (size_t i = 0; i < frequencies.size(); ++i)
                cached.magnitudes[i] = section.getMagnitudeAtCosine (cosines[i]);
        }
        else
        {
            for (size_t i = 0; i < frequencies.size(); ++i)
                cached.magnitudes[i] = section.getMagnitude (frequencies[i]);
        }
        cached.valid = true;
    }

    return cached.magnitudes;
}

std::vector<float> FilterGraph::getTraceYs() const
{
    std::vector<float> ys;
    computeTraceYs (ys);
    return ys;
}

void FilterGraph::computeTraceYs (std::vector<float>& ys) const
{
    // Clearing keeps the capacity, so the list that paint passes in again and again is rarely
    // reallocated.
    ys.clear();
    const auto n = (float) numHorizontalLines;
    const auto phaseScale = (1.0f - n) * (float) (getHeight() - 5) / ((n + 1.0f) * 2.0f * maxPhase);
    float unwrap = 0.0f, previous = 0.0f;
    const auto& frequencies = getTraceFrequencies();
    ys.reserve (frequencies.size());

    if (traceType != 1)
    {
        // The same products, in the same order, as getMagnitudeDb forms them.
        const std::vector<double>* sections[4] = {};
        // The pointer array has four places, which bounds the count whatever numFilters says.
        const int count = juce::jmin (numFilters, filters.size(), (int) std::size (sections));
        for (int i = 0; i < count; ++i)
            sections[i] = &getSectionMagnitudes (i);

        // dbToY's terms, formed once.
        const auto centre = (float) getHeight() / 2.0f, dbScale = getDbScale();
        for (size_t k = 0; k < frequencies.size(); ++k)
        {
            double product = 1.0;
            for (int i = 0; i < count; ++i)
                product *= (*sections[i])[k];

            const auto dB = ! (product > 0.0) || ! std::isfinite (product)
                                ? floorDb
                                : juce::jmax (floorDb, (float) (20.0 * std::log10 (product)));
            ys.push_back (centre + dbScale * dB);
        }

        return;
    }

    for (auto f : frequencies)
    {
        // Unwrapped, so that a phase passing +-pi stays one line: every section can wrap at
        // the same frequency, so the jump can be several turns.
        const auto phase = getPhase (f);
        // A NaN would otherwise stay in previous and spoil the unwrapping of all later points.
        const auto p = std::isfinite (phase) ? phase : 0.0f;
        if (! ys.empty())
        {
            // The limit of 5 lies between half a turn and a whole one. From 3.1 to -3.1 the drop
            // is 6.2, so the loop below adds 2 pi and the point continues at about 3.18. The cap
            // of 64 turns bounds the loop.
            for (int turns = 0; p + unwrap - previous > 5.0f && turns < 64; ++turns)
                unwrap -= 2.0f * pi;
            for (int turns = 0; previous - (p + unwrap) > 5.0f && turns < 64; ++turns)
                unwrap += 2.0f * pi;
        }
        previous = p + unwrap;
        ys.push_back ((float) getHeight() / 2.0f + (unwrap + p) / pi * phaseScale);
    }
}

//==============================================================================
void FilterGraph::makeTracePath (juce::Path& path, const std::vector<float>& ys)
{
    path.clear();
    if (ys.empty())
        return;

    // Most of a smooth response is straight at this scale, and every segment costs the stroke.
    // A run ends one step of the renderer (1/256 pixel) from straight, so that a pixel the trace
    // crosses changes by a level or two at most. The run keeps the slopes of a chord that
    // passes all its points within that distance; the next point ends it when its own chord's
    // slope leaves them.
    const auto xAt = [] (size_t i) { return 2.5f + (float) i; };
    path.startNewSubPath (xAt (0), ys[0]);

    size_t anchor = 0;
    while (anchor + 1 < ys.size())
    {
        const auto y0 = ys[anchor];
        // No slope is ruled out until a point has been passed.
        float low = -std::numeric_limits<float>::infinity(), high = std::numeric_limits<float>::infinity();
        size_t end = anchor + 1;
        // Through end the run holds; can it reach end + 1?
        while (end + 1 < ys.size())
        {
            const auto span = (float) (end - anchor);
            // Each passed point narrows the slopes the chord may have. With y0 = 0 and ys[1] = 0
            // they are -1/256..1/256; if ys[2] is 0.02, its slope of 0.01 falls outside and the
            // segment ends at point 1.
            low = juce::jmax (low, (ys[end] - y0 - traceTolerance) / span);
            high = juce::jmin (high, (ys[end] - y0 + traceTolerance) / span);
            const auto next = end + 1;
            const auto slope = (ys[next] - y0) / (float) (next - anchor);
            // As a negation, the test also ends the run at a NaN.
            if (! (slope >= low && slope <= high))
                break;
            end = next;
        }

        // end is at least one past anchor, so the outer loop moves on each time, and the segment
        // ends on a point of the curve itself.
        path.lineTo (xAt (end), ys[end]);
        anchor = end;
    }
}

void FilterGraph::drawFitted (juce::Graphics& g, FittedText& cached, const juce::String& text, juce::Rectangle<int> area,
                              juce::Justification justification)
{
    // What drawFittedText does, with the layout kept.
    if (text.isEmpty() || area.isEmpty() || ! g.clipRegionIntersects (area))
        return;

    const auto& font = g.getCurrentFont();
    // The colour is not part of the key, because the kept glyphs are drawn in whatever colour the
    // context has now.
    if (cached.text != text || ! (cached.font == font) || cached.area != area || cached.justification != justification)
    {
        cached.text = text;
        cached.font = font;
        cached.area = area;
        cached.justification = justification;
        cached.glyphs.clear();
        cached.glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                                     (float) area.getHeight(), justification, 1, 0.0f);
    }
    cached.glyphs.draw (g);
}

const juce::Path& FilterGraph::StrokedShape::get (juce::Rectangle<float> newArea, float newCorner, float newThickness,
                                                  float newScale)
{
    if (! valid || newArea != area || newCorner != corner || newThickness != thickness || newScale != scale)
    {
        area = newArea;
        corner = newCorner;
        thickness = newThickness;
        scale = newScale;
        valid = true;

        // As drawRoundedRectangle and drawEllipse make it, at the same accuracy: a circle's
        // ring is its outer and inner circles, filled even-odd.
        outline.clear();
        // A negative corner asks for an ellipse. For a 40-pixel circle with a thickness of 2, the
        // circles measure 42 and 38 pixels across.
        if (corner < 0.0f && area.getWidth() == area.getHeight())
        {
            outline.addEllipse (area.expanded (thickness * 0.5f));
            outline.addEllipse (area.reduced (thickness * 0.5f));
            outline.setUsingNonZeroWinding (false);
            return outline;
        }

        juce::Path shape;
        if (corner < 0.0f)
            shape.addEllipse (area);
        else
            shape.addRoundedRectangle (area, corner);
        juce::PathStrokeType (thickness).createStrokedPath (outline, shape, {}, scale);
    }
    return outline;
}

void FilterGraph::fillBanded (juce::Graphics& g, const juce::Path& path, juce::Rectangle<int> bounds, int band,
                              std::initializer_list<juce::Rectangle<int>> middle)
{
    // With no rows left between the bands, the path is filled whole.
    if (band <= 0 || bounds.getHeight() <= 2 * band)
    {
        g.fillPath (path);
        return;
    }

    // Whole rows of a band are rendered from the path alone, so a pixel comes out as the path
    // fills it; the middle rows hold whole-pixel runs only, which a rectangle fills the same.
    for (auto r : middle)
        g.fillRect (r);
    for (auto rows : { bounds.withHeight (band), bounds.withTop (bounds.getBottom() - band) })
    {
        // The clip is restored after each band; otherwise the second band would be cut against the
        // first and come out empty.
        const juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (rows))
            g.fillPath (path);
    }
}

void FilterGraph::resized()
{
    // Each control covers the whole graph, so its dot's coordinates are also the graph's. The dots
    // keep their pixels when the size changes.
    for (auto* control : controls)
        control->setBounds (getLocalBounds());
}

void FilterGraph::paintBackground (juce::Graphics& g, float w, float h, float cornerRadius)
{
    const auto n = numHorizontalLines;
    g.setColour (getBackgroundColour());

    // The straight sides lie on whole pixels: only the corner rows are not full.
    juce::Path background;
    background.addRoundedRectangle (0.0f, 0.0f, w, h, cornerRadius);
    const auto bounds = juce::Rectangle<float> (w, h).getSmallestIntegerContainer();
    // The rows a corner can touch, plus one to spare: a radius of 10 gives 11. The radius counts
    // as at most half of either side.
    const int corner = (int) std::ceil (juce::jmin (cornerRadius, w / 2.0f, h / 2.0f)) + 1;
    if (w == (float) bounds.getWidth() && h == (float) bounds.getHeight() && cornerRadius >= 0.0f)
        fillBanded (g, background, bounds, corner, { bounds.reduced (0, corner) });
    else
        g.fillPath (background);

    // The grid's lines, 1 pixel wide: each line's stroke is its rectangle, filled on its own
    // (one shape of all of them costs the renderer a table as wide as all their edges). The
    // vertical lines stop at the horizontal ones, so that no part of a crossing is covered
    // twice; a pixel that both reach is blended twice and comes out a few levels off the
    // one stroked path.
    const auto lineY = [&] (int i) { return (float) i * (h - 5.0f) / (float) (n + 1) + 2.5f; };
    // Leaves the lowest 30 pixels above the margin to the frequency labels.
    const auto bottom = h - 2.5f - 30.0f;
    const auto frequencies = getGridFrequencies();

    g.setColour (getVornaPurpleColour());
    size_t labels = 0;
    for (auto f : frequencies)
    {
        const auto label = getGridLabel (f);
        if (label.isEmpty())
            continue;
        // Cache places go by the order of the labels; when the range shifts a label to another
        // place, drawFitted sees the different text and lays it out again.
        if (gridLabels.size() <= labels)
            gridLabels.resize (labels + 1);
        drawFitted (g, gridLabels[labels++], label,
                    juce::Rectangle<int> ((int) frequencyToX (f) - 60, (int) h - 30, 120, 20),
                    juce::Justification::centredBottom);
    }

    g.setColour (juce::Colour (0x60ffffff));
    for (int i = 1; i <= n; ++i)
        g.fillRect (juce::Rectangle<float> (2.5f, lineY (i) - 0.5f, w - 5.0f, 1.0f));

    for (auto f : frequencies)
    {
        const auto x = frequencyToX (f) - 0.5f;
        float top = 2.5f;
        for (int i = 1; i <= n + 1 && top < bottom; ++i)
        {
            const auto end = i <= n ? juce::jmin (bottom, lineY (i) - 0.5f) : bottom;
            if (end > top)
                g.fillRect (juce::Rectangle<float> (x, top, 1.0f, end - top));
            if (i <= n)
                top = juce::jmax (top, lineY (i) + 0.5f);
        }
    }
}

void FilterGraph::paint (juce::Graphics& g)
{
    // The theme font comes from an enclosing element; without one nothing is painted here.
    auto* element = findOscGUIElementOf (getParentComponent());
    if (element == nullptr)
        return;

    const auto h = (float) getHeight();
    const auto font = element->getThemeFont (2);
    // Set before any label, since drawFitted takes the context's current font.
    g.setFont (font);

    auto* lf = dynamic_cast<VORNALookAndFeel*> (&getLookAndFeel());
    paintBackground (g, (float) getWidth(), h, lf != nullptr ? lf->getCornerRadius() : 0.0f);

    computeTraceYs (traceYs);
    makeTracePath (tracePath, traceYs);

    // What strokePath does, into an outline kept between paints.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    g.setColour (traceColour);
    juce::PathStrokeType (3.0f).createStrokedPath (traceOutline, tracePath, {}, scale);
    {
        // The renderer's table spans the clip's rows: only the trace's own rows.
        const juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (traceOutline.getBounds().getSmallestIntegerContainer().expanded (1)))
            g.fillPath (traceOutline);
    }

    juce::String axis;
    if (traceType == 1)
        axis = (maxPhase != 1.0f ? juce::String (maxPhase, 1) : juce::String()) + piText() + "rad";
    else
        axis = juce::String (maxdB, 1) + "dB";

    const auto dbScale = getDbScale();
    g.setColour (getBackgroundPadColour());
    // The box ends just above the line for +maxdB, and the lower one starts just below its
    // counterpart. This also suits the phase axis, whose limits fall on the same lines.
    drawFitted (g, upperAxisLabel, axis, { 6, (int) dbToY (maxdB) - 13, 60, 12 }, juce::Justification::centred);
    drawFitted (g, lowerAxisLabel, "-" + axis, { 6, (int) (h / 2.0f - dbScale * maxdB) + 1, 60, 12 },
                juce::Justification::centred);

    g.setColour (getButtonTextOffColour());
    // The ring marks a fixed 600 Hz and 10 dB; it moves with the scales, not with the filters.
    const juce::Rectangle<float> ringArea ((float) ((int) frequencyToX (600.0f) - dotHalf),
                                           (float) ((int) (h / 2.0f + dbScale * 10.0f) - dotHalf), (float) dotSize,
                                           (float) dotSize);
    g.fillPath (ring.get (ringArea, -1.0f, 2.0f, scale));
}

void FilterGraph::paintOverChildren (juce::Graphics& g)
{
    // A 5-pixel frame on whole pixels: its sides between the rounded corners are full.
    const auto w = getWidth(), h = getHeight();
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    g.setColour (juce::Colours::black);
    // Inset by half its thickness, the 5-pixel stroke covers exactly the outermost 5 pixels. Its
    // outer corner radius is 10 + 2.5, which fits within the 14-row bands. Being painted after the
    // children, it lies over the dots.
    const auto& outline = frame.get ({ 2.5f, 2.5f, (float) w - 5.0f, (float) h - 5.0f }, 10.0f, 5.0f, scale);
    if (w >= 30 && h >= 30)
        fillBanded (g, outline, getLocalBounds(), 14, { { 0, 14, 5, h - 28 }, { w - 5, 14, 5, h - 28 } });
    else
        g.fillPath (outline);
}

void FilterGraph::mouseMove (const juce::MouseEvent& e)
{
    setTooltip (getTooltipTextAt ((float) e.getEventRelativeTo (this).x));
}

void FilterGraph::filterControlChanged (FilterControl* control, bool notify)
{
    // Silent placements end here, so a listener that places dots in its callback does not call
    // itself again.
    if (! notify)
        return;

    // A control that is not in the list is reported as index 0.
    int index = controls.indexOf (control);
    if (index < 0 || index >= numFilters)
        index = 0;

    // The calls run inside the drag or wheel event. The pointers are not owned, so each listener
    // must stay alive as long as the graph can report a change, and must not add listeners during
    // the loop.
    for (auto* listener : listeners)
        listener->filterChanged (index);
}
