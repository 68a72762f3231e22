/*
 * Turns clicks on a matrix cell into routing commands and keeps the cell's look in step with the
 * connection's device configuration. A click ends either in zoom, which moves the cell's grid
 * between the cell and the routing page, or in route, which disconnects what already exists or
 * else connects the candidate. Through sendAndApply, route enters the change in the configuration
 * itself before its final refresh. One pointer, matrix, serves both the preview and the open zoom
 * level; the grid's parent component tells which of the two it is, and so who deletes it.
 */
#include "RoutingNode.h"

#include "RoutingGrid2.h"
#include "RoutingScreen3.h"
#include "devices/RoutingConflicts.h"
#include "devices/VORNAdeviceConfig.h"
#include "gui/toolkit/ColourTheme.h"
#include "messaging/OscAddresses.h"

RoutingNode::RoutingNode (OscMsgSenderAdvanced* connection) : juce::TextButton (juce::String()), OscGUIElement (nullptr, nullptr, connection)
{
    addListener (this);
    // A click flips the toggle state by itself; updateFromState then sets it to what the
    // configuration says.
    setClickingTogglesState (true);
}

RoutingNode::~RoutingNode()
{
    // The cell owns its preview; a zoom level it opened belongs to the routing page.
    if (hasPreview())
        delete matrix.getComponent();
}

bool RoutingNode::hasPreview() const noexcept
{
    return matrix != nullptr && matrix->getParentComponent() == this;
}

bool RoutingNode::isZoomLevelOpen() const noexcept
{
    return matrix != nullptr && matrix->getParentComponent() != this;
}

void RoutingNode::resized()
{
    if (hasPreview())
        matrix->setBounds (getLocalBounds());
}

oscpkt::Message RoutingNode::makeRoutingCommand (const RoutingObject& routing, bool connect)
{
    const auto built = routing.makeConnectMessage (connect);
    oscpkt::Message command (OscAddresses::hardwareConnectSinkToSource.getText().toStdString());
    // Only the arguments are taken over; the address makeConnectMessage gave its message is
    // replaced by the hardware one.
    for (auto& argument : built.getArguments())
        command.pushArgument (argument);
    return command;
}

int RoutingNode::getZoomBlockSize (int numChannels, int minimumResolution, bool preview)
{
    // Up to 64 channels are cut into eighths, more into blocks of 64: 32 channels give 4, 128 give
    // 64. Fewer than 8 channels divide to 0, which the lower limit of 1 below corrects.
    int size = numChannels <= 64 ? numChannels / 8 : 64;
    size = juce::jmax (size, minimumResolution, 1);

    // A preview takes coarser blocks: 32 channels at resolution 1 give 4, raised to 8. A size
    // equal to the minimum stays, so 8 channels at resolution 1 keep blocks of 1.
    if (preview && size < 8 && size > minimumResolution)
        size = 8;

    return size;
}

RoutingGrid2* RoutingNode::getParentMatrix() const
{
    return dynamic_cast<RoutingGrid2*> (getParentComponent());
}

void RoutingNode::setColours (juce::Colour colour)
{
    setColour (juce::TextButton::buttonColourId, colour);
    setColour (juce::TextButton::buttonOnColourId, colour);
    setColour (juce::TextButton::textColourOnId, colour);
}

void RoutingNode::showAsPreview (RoutingGrid2& grid)
{
    addAndMakeVisible (grid);
    grid.toFront (false);
    grid.setEnabled (true);
    grid.setBounds (getLocalBounds());
    // Clicks pass through the preview to the cell below it, which needs them to open the zoom
    // level.
    grid.setInterceptsMouseClicks (false, false);
}

void RoutingNode::dropPreview()
{
    // Only a grid inside the cell is deleted; a zoom level on the page is merely forgotten.
    if (hasPreview())
        delete matrix.getComponent();
    matrix = nullptr;
}

void RoutingNode::updateFromState (bool force)
{
    auto* connection = getSender();
    if (connection == nullptr)
        return;

    auto config = connection->getDeviceConfig();
    if (config == nullptr)
        return;

    setEnabled (config->isInterfaceSupported (candidate));

    const int state = hasRoutingConflict (*config, candidate, candidate.nCh);

    juce::Colour colour (juce::Colours::transparentBlack);
    bool on = true;

    // A visible zoom level goes before the conflict state, so the cell stays on and keeps its grid
    // even when nothing is routed.
    if (matrix != nullptr && matrix->isVisible() && ! hasPreview())
        colour = getVornaPurpleColour().withAlpha ((juce::uint8) 0x7f);
    else if (state >= 1 && state <= 3)
        colour = getButtonOnBackgroundColour();
    else if (state == 4)
        colour = juce::Colour (overlayColour);
    else
    {
        on = false;
        dropPreview();
    }

    setColours (colour);
    setToggleState (on, juce::dontSendNotification);

    // The preview is built once, when the cell is on and its routing can still be cut finer; later
    // passes reuse it. A forced refresh reaches it only from a width of 21 pixels, the same limit
    // that decides its visibility below.
    if (matrix == nullptr && on && candidate.MinRes < candidate.nCh)
    {
        auto* grid = new RoutingGrid2 (getUser(), getChannelSettings(), getSender());
        grid->setStatusXml (getStatusXml());

        auto* parent = getParentMatrix();
        grid->setBlockSizeAndLevel (getZoomBlockSize (candidate.nCh, candidate.MinRes, true),
                                    (parent != nullptr ? parent->getLevel() : 0) + 1);
        grid->setRouting (candidate);
        matrix = grid;
        showAsPreview (*grid);
        grid->updateFromState (false);
    }
    else if (matrix != nullptr && force && matrix->getWidth() >= 21)
    {
        matrix->updateFromState (true);
    }

    if (matrix != nullptr)
        matrix->setVisible (matrix->getWidth() > 20);
}

void RoutingNode::handleButtonClick (juce::Button* button)
{
    OscGUIElement::handleButtonClick (button);

    if (button != this)
        return;

    auto* connection = getSender();
    auto config = connection != nullptr ? connection->getDeviceConfig() : nullptr;
    if (config == nullptr)
        return;

    const auto modifiers = juce::ModifierKeys::currentModifiers;
    // Zooming needs a resolution finer than both the channel count and the source's limit: at
    // resolution 8, a routing of 8 channels goes straight to route.
    const bool refinable = config->getMinimumRoutingResolution() < juce::jmin (candidate.sourceChannelLimit, candidate.nCh);

    if (refinable && ! isHelpModeActive() && ! modifiers.isRightButtonDown())
        zoom();
    else
        route();
}

void RoutingNode::zoom()
{
    auto* screen = findParentComponentOfClass<RoutingScreen3>();
    auto* parent = getParentMatrix();
    if (screen == nullptr || parent == nullptr)
        return;

    const int level = parent->getLevel() + 1;

    // Closing keeps the grid: once it is a child of the cell again, hasPreview holds and the next
    // zoom takes the branch below.
    if (isZoomLevelOpen())
    {
        auto* grid = matrix.getComponent();
        screen->removeGrid (grid);
        showAsPreview (*grid);
        grid->updateFromState (false);
    }
    else if (hasPreview())
    {
        auto* grid = matrix.getComponent();
        // The grid leaves the cell before the page takes it, and the mouse clicks switched off for
        // the preview are turned on again.
        removeChildComponent (grid);
        screen->setGrid (grid, level);
        grid->setEnabled (true);
        grid->setInterceptsMouseClicks (true, true);
        grid->updateFromState (true);
    }
    else
    {
        // A cell without a preview, such as one with nothing routed, gets a new grid from the
        // page, cut without the preview's raise to 8.
        auto config = getSender()->getDeviceConfig();
        auto* grid = screen->addGrid (level);
        matrix = grid;
        grid->setBlockSizeAndLevel (getZoomBlockSize (candidate.nCh, config->getMinimumRoutingResolution(), false), level);
        grid->setRouting (candidate);
        grid->updateFromState (false);
    }

    parent->updateFromState (false);
}

void RoutingNode::sendAndApply (const RoutingObject& routing, bool connect)
{
    sendToUnit (makeRoutingCommand (routing, connect));

    if (auto config = getSender()->getDeviceConfig())
    {
        config->connectSinkToSource (routing, false, true);

        // The connection's copy has no router and is never initialised, and the model
        // merges only initialised tables: merged here, the copy shows the change at once.
        if (! config->isRoutingInitialised())
            config->mergeAllRoutings();
    }
}

void RoutingNode::disconnectCovered (const RoutingObject& routing)
{
    auto config = getSender()->getDeviceConfig();
    for (auto covered : config->findCoveredRoutings (routing))
    {
        // The loop variable is a copy, so changing its source leaves the entry in the list as it
        // was.
        covered.setSrc ("Silence");
        sendAndApply (covered, false);
    }
}

void RoutingNode::route()
{
    auto config = getSender()->getDeviceConfig();
    auto* screen = findParentComponentOfClass<RoutingScreen3>();
    const auto modifiers = juce::ModifierKeys::currentModifiers;
    auto r = candidate;

    // Anything already there turns the click into a disconnect. Overlays are looked at only when
    // no main routing conflicts, and a connection is made only when neither list holds a conflict.
    if (findRoutingConflict (config->getMainRoutings(), r, 1) != 0)
    {
        disconnectCovered (r);
    }
    else if (findRoutingConflict (config->getOverlayRoutings(), r, 1) != 0)
    {
        r.Overlay = true;
        disconnectCovered (r);
    }
    else if (modifiers.isShiftDown())
    {
        const bool sameSource = modifiers.isCtrlDown();
        if (sameSource && screen != nullptr)
            screen->beginRoutingBatch();

        const int resolution = juce::jmax (1, r.MinRes);
        auto blocks = r.splitIntoChannelBlocks (resolution);
        const int count = blocks.size();

        // Every sink block from the routing's first source channels, or the source blocks in
        // reverse order; a reversed block stays inside the source run whatever the resolution.
        for (int i = 0; i < count; ++i)
        {
            auto block = blocks[i];
            // With SrcCh 1, a resolution of 8 and four blocks, the reversed sources start at 25,
            // 17, 9 and 1. The sum is made in 64 bits so that it cannot overflow before it is
            // limited.
            block.SrcCh = sameSource ? r.SrcCh
                                     : (int) juce::jlimit ((juce::int64) 1, (juce::int64) RoutingObject::defaultChannelLimit,
                                                           (juce::int64) r.SrcCh + (juce::int64) (count - 1 - i) * resolution);
            sendAndApply (block, true);
        }
    }
    else
    {
        sendAndApply (r, true);
    }

    if (screen != nullptr)
        screen->beginRoutingBatch();

    if (matrix != nullptr)
        matrix->updateFromState (false);

    setColours (juce::Colour (highlightColour));
    if (auto* parent = getParentMatrix())
        parent->highlightRouting (candidate);

    updateFromState (false);
}

void RoutingNode::highlight (const RoutingObject& other)
{
    // The grey lasts until the next updateFromState, which sets the colours anew.
    if (candidate.sinkOverlaps (other) && getToggleState())
        setColours (juce::Colour (highlightColour));

    if (matrix != nullptr)
        matrix->highlightRouting (other);
}
