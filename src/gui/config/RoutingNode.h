#pragma once

#include "devices/RoutingObject.h"
#include "gui/toolkit/OscGUIElement.h"

class RoutingGrid2;

// One cell of a routing matrix: a candidate routing between two interfaces (or two channel
// blocks). Its colour tells whether the connection's device configuration holds that
// routing (in part or in full), only an overlay of it, or whether the cell's zoom level is
// open. While routed and finer than the model's resolution it draws a preview of its blocks
// inside itself. A plain click opens that preview as the next zoom level or takes it back;
// an Alt click (right button, help mode, or a cell that cannot be refined) connects the
// routing on the unit, or disconnects what of it exists.
class RoutingNode : public juce::TextButton,
                    public OscGUIElement,
                    public juce::Button::Listener
{
public:
    explicit RoutingNode (OscMsgSenderAdvanced* sender);
    ~RoutingNode() override;

    void resized() override;
    virtual void setRouting (const RoutingObject& routing) { candidate = routing; }
    virtual RoutingObject getRouting() const { return candidate; }
    void testModeStep() override {}
    void updateFromState (bool force) override;
    void handleButtonClick (juce::Button* button) override;
    void buttonClicked (juce::Button* button) override { handleButtonClick (button); }

    // Greys the cell when it is on and overlaps the routing on the sink side, and passes
    // the routing on to its own matrix.
    void highlight (const RoutingObject& routing);

    // The preview (a child of the cell) or the zoom level it opened; null for neither.
    RoutingGrid2* getMatrix() const noexcept { return matrix.getComponent(); }
    bool hasPreview() const noexcept;
    bool isZoomLevelOpen() const noexcept;

    // The connection-state look of the last refresh.
    juce::Colour getStateColour() const { return findColour (juce::TextButton::buttonColourId); }

    // "/VORNAgorvel/Hardware/ConnectSinkToSource" with the routing's arguments, as a unit
    // takes a routing change from an application.
    static oscpkt::Message makeRoutingCommand (const RoutingObject& routing, bool connect);

    // The block size a zoom level of this many channels is cut into.
    static int getZoomBlockSize (int numChannels, int minimumResolution, bool preview);

    static constexpr juce::uint32 highlightColour = 0xff808080, overlayColour = 0xffffff00;

private:
    RoutingGrid2* getParentMatrix() const;
    void setColours (juce::Colour colour);
    void showAsPreview (RoutingGrid2& grid);
    void dropPreview();
    void zoom();
    void route();
    void disconnectCovered (const RoutingObject& routing);
    void sendAndApply (const RoutingObject& routing, bool connect);

    RoutingObject candidate;
    juce::Component::SafePointer<RoutingGrid2> matrix;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingNode)
};
