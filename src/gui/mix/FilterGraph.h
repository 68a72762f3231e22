#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// One biquad section of an EQ curve: b and a coefficient lists with their sample rate and
// a gain factor. A new or reset section is flat (0 dB, phase 0).
class FilterResponse
{
public:
    FilterResponse() { reset(); }

    void reset();

    // Five normalised coefficients b0, b1, b2, a1, a2 (a0 = 1).
    void setCoefficients (const float* c);

    // Magnitude (linear, times gain) and phase (radians) at a frequency.
    void getResponse (double frequency, double& magnitude, double& phase) const;

    // The magnitude alone (linear, times gain), the same as getResponse gives.
    double getMagnitude (double frequency) const;

    // At most three coefficients on each side: the magnitude follows from cos w alone.
    bool isBiquad() const noexcept;
    // cos w of a frequency at a sample rate, as getMagnitude forms it.
    static double cosineOf (double frequency, double sampleRate);
    // The magnitude of a biquad from cos w (the same number getMagnitude gives).
    double getMagnitudeAtCosine (double cosW) const;

    double sampleRate = 44100.0;
    int numB = 1, numA = 1;
    juce::Array<double> b, a;
    double gain = 1.0;
};

// The response of up to four filter sections drawn on a logarithmic frequency grid, with
// one draggable point per section. A point's horizontal place is a frequency, its vertical
// place a gain in dB, and the mouse wheel over it changes a third value (a Q, say). When
// the user moves a point the graph tells its listeners which one; they read the point back,
// update the mix and set new coefficients, which the graph draws. Message thread only.
class FilterGraph : public juce::Component,
                    public juce::SettableTooltipClient
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void filterChanged (int filterIndex) = 0;
    };

    // One section's point: a control as large as the graph that lets clicks through to its
    // dot, and the dot itself.
    class FilterControl : public juce::Component,
                          public juce::ComponentListener
    {
    public:
        class DraggableDot : public juce::Component
        {
        public:
            explicit DraggableDot (FilterControl& owner);

            void paint (juce::Graphics&) override;
            void mouseDown (const juce::MouseEvent&) override;
            void mouseDrag (const juce::MouseEvent&) override;
            void mouseUp (const juce::MouseEvent&) override;
            void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
            void mouseEnter (const juce::MouseEvent&) override;
            void mouseExit (const juce::MouseEvent&) override;

            juce::Colour fillColour { 0xff0000ff };

            // Between the press and the release on the dot.
            bool isHeld() const noexcept { return held || isMouseButtonDown(); }

        private:
            FilterControl& control;
            juce::ComponentDragger dragger;
            juce::ComponentBoundsConstrainer constrainer;
            bool held = false;
        };

        explicit FilterControl (FilterGraph& graph);
        ~FilterControl() override;

        void setRanges (float newMinFreq, float newMaxFreq, float newMinGain, float newMaxGain);

        // Places the point; nothing while the user holds it, and no listener hears of it.
        void setPosition (float frequency, float gain, float newValue);

        // The dot's centre as a frequency and a gain, each held to the control's range; the
        // dot at an edge of its travel gives that end of the range.
        float getFrequency() const;
        float getGain() const;
        float getValue() const noexcept { return value; }

        // The wheel moves the normalised position by a quarter per step and sets the value.
        void changeValueByWheel (float deltaY);
        void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

        DraggableDot& getDot() noexcept { return dot; }
        FilterGraph& getGraph() noexcept { return graph; }

        // The third value with its range and skew, and its place in the range (0..1).
        float value = 2.0f, skew = 1.0f;
        float minValue = 1.0f, maxValue = 1.0f;
        float position = 0.0f;

    private:
        // ((v - min) / (max - min))^skew; 0 for an empty range.
        float positionOf (float v) const;

        FilterGraph& graph;
        DraggableDot dot { *this };
        float minFreq = 0.0f, maxFreq = 0.0f;
        float minGain = 0.0f, maxGain = 0.0f;
        bool notify = true;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterControl)
    };

    FilterGraph();
    ~FilterGraph() override;

    void addListener (Listener* listener) { listeners.add (listener); }

    // lowFreq = |low + 0.1|, highFreq = |high|.
    void setFreqRange (float low, float high);
    void setMaxDb (float dB);
    void setTraceType (int type);
    void setTraceColour (juce::Colour colour);

    // The section's sample rate and its five normalised biquad coefficients.
    void setFilter (int index, double sampleRate, const juce::IIRCoefficients& coefficients);
    void setDotColour (int index, juce::Colour colour);

    FilterControl* getFilterControl (int index) const { return controls[index]; }
    FilterResponse* getFilterResponse (int index) const { return filters[index]; }
    float getFilterFrequency (int index) const;
    float getFilterGain (int index) const;
    float getFilterValue (int index) const;
    int getNumFilters() const noexcept { return numFilters; }

    // The combined response: dB (floored at -100, -100 when not a positive number) and phase.
    float getMagnitudeDb (float frequency) const;
    float getPhase (float frequency) const;

    float frequencyToX (float f) const;
    float xToFrequency (float x) const;
    float dbToY (float dB) const;
    float yToDb (float y) const;
    float phaseToY (float phase) const;

    // The frequencies of the vertical grid lines and the labelled ones (100 Hz, 1 kHz,
    // 10 kHz) between lowFreq and highFreq.
    juce::Array<float> getGridFrequencies() const;
    static juce::String getGridLabel (float frequency);

    // The tooltip text for a point of the graph (x in its coordinates).
    juce::String getTooltipTextAt (float x) const;

    // The trace's y for every x the paint visits (2.5, then 3.5, 4.5 ... below w - 2.5).
    std::vector<float> getTraceYs() const;

    // The path the paint strokes through those ys: where the curve runs straight to within
    // traceTolerance (in y), one segment stands for the run; the first and last points stay.
    static void makeTracePath (juce::Path&, const std::vector<float>& ys);
    static constexpr float traceTolerance = 1.0f / 256.0f;

    void resized() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;

    // A control moved (or its value changed): listeners hear of it when notify is set.
    void filterControlChanged (FilterControl* control, bool notify);

    int numHorizontalLines = 7;
    float lowFreq = 20.0f, highFreq = 20000.0f;
    float maxdB = 6.0f, maxPhase = 1.0f;
    juce::Colour traceColour;
    int traceType = 0;

private:
    // The product of the sections' magnitudes and the sum of their phases.
    void getCombinedResponse (float frequency, double& magnitude, double& phase) const;
    double getCombinedMagnitude (float frequency) const;

    // The scale factor S of dbToY: pixels per dB (negative, up is positive).
    float getDbScale() const;

    // The background, the grid and the frequency labels (the first steps of a paint).
    void paintBackground (juce::Graphics&, float w, float h, float cornerRadius);

    // The magnitude of every section at the trace's frequencies, kept while the section and
    // the frequencies stay: after one point moved only its section is evaluated again.
    struct SectionTrace
    {
        FilterResponse shown;
        std::vector<double> magnitudes;
        bool valid = false;
    };
    const std::vector<float>& getTraceFrequencies() const;
    void computeTraceYs (std::vector<float>& ys) const;
    const std::vector<double>& getSectionMagnitudes (int index) const;
    // cos w at every trace frequency for a sample rate: a moved section's new magnitudes need
    // no cosine of their own.
    const std::vector<double>& getTraceCosines (double sampleRate) const;
    mutable std::vector<float> traceFrequencies;
    mutable int traceWidth = -1;
    mutable float traceLow = 0.0f, traceHigh = 0.0f;
    mutable std::vector<SectionTrace> sectionTraces;
    mutable std::vector<std::pair<double, std::vector<double>>> traceCosines;

    // A text laid out once and drawn again while its text, font and box stay (drawFittedText
    // would lay it out on every paint).
    struct FittedText
    {
        juce::String text;
        juce::Font font;
        juce::Rectangle<int> area;
        juce::Justification justification { 0 };
        juce::GlyphArrangement glyphs;
    };
    static void drawFitted (juce::Graphics&, FittedText&, const juce::String&, juce::Rectangle<int>,
                            juce::Justification);
    std::vector<FittedText> gridLabels;
    FittedText upperAxisLabel, lowerAxisLabel;

    // A stroked outline kept while its shape (a rounded rectangle, or an ellipse for a
    // negative corner), its thickness and the pixel scale stay.
    struct StrokedShape
    {
        juce::Rectangle<float> area;
        float corner = 0.0f, thickness = 0.0f, scale = 0.0f;
        juce::Path outline;
        bool valid = false;

        const juce::Path& get (juce::Rectangle<float> area, float corner, float thickness, float scale);
    };
    StrokedShape frame, ring;

    // Fills a path whose rows between the top and bottom bands of the given height are exactly
    // the given whole-pixel rectangles: those are filled as rectangles, and only the bands (the
    // rounded corners) are rendered from the path.
    static void fillBanded (juce::Graphics&, const juce::Path&, juce::Rectangle<int> bounds, int band,
                            std::initializer_list<juce::Rectangle<int>> middle);

    const int numFilters = 4;
    juce::OwnedArray<FilterResponse> filters;
    juce::OwnedArray<FilterControl> controls;
    juce::Array<Listener*> listeners;
    juce::Path tracePath, traceOutline;
    std::vector<float> traceYs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterGraph)
};
