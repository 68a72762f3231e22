#pragma once

#include "ControllerWithIndex.h"

// An element whose index is chained to its neighbours: setting one element's index
// renumbers the whole row consecutively from left to right. The leftmost element (no left
// neighbour) pages back, the rightmost (no right neighbour) pages forward, six at a time.
class ControllerWithCoupledIndex : public ControllerWithIndex
{
public:
    static constexpr int pageSize = 6;

    ControllerWithCoupledIndex (int displayNumber, OscMsgSenderAdvanced* sender, VornaController* controller);
    // Unlinks the element from its neighbours: a screen that replaces one element of a row
    // frees it while the others live on.
    ~ControllerWithCoupledIndex() override;

    void updateDisplayText() override;
    void pushDown (int& pushMode) override;
    void rotate (float&) override {}
    void setIndex (int value) override;

    // Each link is kept from both ends, so that either element's end clears it.
    virtual void setLeftNeighbour (ControllerWithCoupledIndex* element);
    virtual void setRightNeighbour (ControllerWithCoupledIndex* element);

    bool hasLeftNeighbour() const noexcept { return leftNeighbour != nullptr; }
    bool hasRightNeighbour() const noexcept { return rightNeighbour != nullptr; }

protected:
    void page();

private:
    ControllerWithCoupledIndex* leftNeighbour = nullptr;
    ControllerWithCoupledIndex* rightNeighbour = nullptr;
};

// One element of the mix-selection row: the search key on the left, one known mix per
// middle element, the page keys at the ends. Pushing a mix connects to it and tells the
// local tracking service (127.0.0.1, port 9002) which unit and mix to follow. Without known
// mixes the row shows the search key, "No Devices", this computer's address and the
// application's version.
class ControllerDeviceSelect : public ControllerWithCoupledIndex
{
public:
    static constexpr int trackingServicePort = 9002;

    using ControllerWithCoupledIndex::ControllerWithCoupledIndex;

    void updateDisplayText() override;
    void paintDisplay (juce::Graphics& g) override;
    void pushDown (int& pushMode) override;

    const juce::PropertySet* getDevice() const noexcept { return device.get(); }

private:
    int countDevices() const;

    std::unique_ptr<juce::PropertySet> device;
};
