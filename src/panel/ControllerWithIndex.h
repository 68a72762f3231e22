#pragma once

#include "ControllerText.h"

// An element with an integer index that the encoder steps, faster for fast turns: a delta
// below 3 steps by 1, from 3 to 4 by 10, above 4 by 20 (always 1 without acceleration).
class ControllerWithIndex : public ControllerText
{
public:
    using ControllerText::ControllerText;

    void updateDisplayText() override {}
    void pushDown (int&) override {}
    void rotate (float& delta) override;

    virtual void setIndex (int value) { index = value; }
    virtual int getIndex() const { return index; }
    /** ±1, ±10 or ±20; a delta of 0 steps down. */
    virtual int getStep (float delta) const;

    void setAcceleration (bool on) noexcept { acceleration = on; }

protected:
    int index = 0;
    bool acceleration = true;
};

// A number in a range, optionally limited to a list of allowed values that rotation cycles
// through, with two preferred values that the index may take outside the range and a push
// that cycles through preferred, previous preferred, maximum and minimum.
class ControllerWithLimitedNumber : public ControllerWithIndex
{
public:
    using ControllerWithIndex::ControllerWithIndex;

    /** Line 3, right-aligned: the index. */
    void updateDisplayText() override;
    void pushDown (int& pushMode) override;
    void rotate (float& delta) override;
    void setIndex (int value) override;

    /** Returns the former preferred value, which becomes the previous preferred one. */
    virtual int setPreferred (int value);
    virtual void setRange (int minimum, int maximum);
    virtual void fillAllowedFromRange();
    virtual bool addAllowed (int value);
    virtual void removeAllowedAt (int position);
    virtual bool isAllowed (int value) const;
    virtual void clearAllowed();
    virtual void setNetmaskValues();

    int getMinimum() const noexcept { return minimum; }
    int getMaximum() const noexcept { return maximum; }
    int getPreferred() const noexcept { return preferred; }
    int getPreviousPreferred() const noexcept { return previousPreferred; }
    const juce::Array<int>& getAllowed() const noexcept { return allowed; }

protected:
    int minimum = 0, maximum = 255;
    int previousPreferred = -1, preferred = -1;
    juce::Array<int> allowed;
    juce::StringArray texts;
};
