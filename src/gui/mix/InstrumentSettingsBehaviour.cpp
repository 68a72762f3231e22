// What the editor's controls do and how it refreshes from the mix model. For now: the
// details view's set-up, BACK and the row closing its details view when asked; the rest
// of the behaviour comes with the editor's behaviour and refresh.

#include "InstrumentSettings.h"

#include "model/RscUser.h"
#include "model/RscUsersChannelSettings.h"

void InstrumentSettings::initDetailsView()
{
    isDetailsViewFlag = true;
    setOpaque (true);
    resized();
    nameLabel->setEditable (false, true, false);

    if (auto* user = getUser())
    {
        const int wanted = isGroupRow() ? 1 : juce::jmax (0, user->getGroupCount());
        while (groupButtons.size() < wanted)
        {
            auto* button = groupButtons.add (new juce::TextButton ("GroupSelect"));
            button->setButtonText ({});
            button->addListener (this);
            addAndMakeVisible (button);
        }
    }

    resized();
    updateFromState (true);
}

void InstrumentSettings::updateFromState (bool)
{
}

void InstrumentSettings::handleButtonClick (juce::Button* button)
{
    OscGUIElement::handleButtonClick (button);

    if (button == closeButton.get())
        closeDetailsView();
}

void InstrumentSettings::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (detailsView != nullptr && source == detailsView.get() && detailsView->isCloseRequested())
        closeDetailsView();
}

void InstrumentSettings::handleCommandMessage (int commandId)
{
    if (commandId == 1)
        closeDetailsView();
}

void InstrumentSettings::mouseDown (const juce::MouseEvent&) {}
void InstrumentSettings::mouseDrag (const juce::MouseEvent&) {}
void InstrumentSettings::mouseUp (const juce::MouseEvent&) {}
void InstrumentSettings::visibilityChanged() {}
void InstrumentSettings::moved() {}
void InstrumentSettings::testModeStep() {}
void InstrumentSettings::comboBoxChanged (juce::ComboBox*) {}
void InstrumentSettings::labelTextChanged (juce::Label*) {}
void InstrumentSettings::editorHidden (juce::Label*, juce::TextEditor&) {}
void InstrumentSettings::filterChanged (int) {}

bool InstrumentSettings::keyPressed (const juce::KeyPress&, juce::Component*)
{
    return false;
}
