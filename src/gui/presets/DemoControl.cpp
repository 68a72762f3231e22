/*
 * Builds a player bar and links its controls to the unit in both directions. User input arrives
 * through the button and combo box listeners, which turn it into OSC messages for sendToUnit and
 * do nothing while the bar is not showing. Choosing a song sends its playback files first and then
 * takes the same path as choosing a preset. Display data runs the other way: updateFromState
 * copies title, artist, credits and link from the RscUser. The test folders and the test confirmer
 * are shared by all instances, and the folders must be set before a DemoControl is constructed,
 * because its constructor does the scanning.
 */
#include "DemoControl.h"

#include "gui/app/WebPages.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/ShowingOnScreen.h"
#include "assets/EmbeddedAssets.h"
#include "messaging/AppSettings.h"
#include "messaging/ControlMessages.h"
#include "messaging/FolderScan.h"
#include "model/RscUser.h"

#include <set>

namespace
{
    constexpr const char* switchPlaybackFilesAddress = "/VORNAgorvel/convolver/switchPlaybackFiles";
    constexpr const char* startPlaybackAddress = "/VORNAgorvel/convolver/startPlayback";
    constexpr const char* startConvolverAddress = "/VORNAgorvel/convolver/startConvolver";
    constexpr const char* changePlaybackPositionAddress = "/VORNAgorvel/convolver/changePlaybackPosition";
    constexpr const char* descriptionSuffix = "_xml";
    // The space on each side keeps a title such as "Ruby Hill" whole, since its "by " follows a
    // letter.
    constexpr const char* songSeparator = " by ";

    // Nothing is sent to ports from here on (the sender's own limit).
    constexpr int firstUnsendablePort = 12000;

    struct SearchFolders
    {
        juce::File executable, documents;
    };

    // A function-local static, created on first use and shared by every instance. A
    // default-constructed juce::File in either field means the real folder is used.
    SearchFolders& testFolders()
    {
        static SearchFolders folders;
        return folders;
    }

    std::function<bool (const juce::String&)>& testConfirmer()
    {
        static std::function<bool (const juce::String&)> confirmer;
        return confirmer;
    }

    juce::File getExecutableFolder()
    {
        auto& f = testFolders().executable;
        return f != juce::File() ? f : juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    }

    juce::File getSongDocumentsFolder()
    {
        auto& f = testFolders().documents;
        return f != juce::File() ? f : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    }

    // A stored setting wins over the built-in page address. It is trimmed first, so a value of
    // nothing but spaces counts as not set.
    juce::String getAddressSetting (const char* key, const char* page)
    {
        const auto value = getAppSettings()->getValue (key, {}).trim();
        return value.isNotEmpty() ? value : WebPages::getPageAddress (page);
    }

    // Returns true for OK. With no callback passed, the JUCE box runs modally and blocks until it
    // is answered, so callers can use the result at once.
    bool askOkCancel (const juce::String& message)
    {
        if (auto& confirmer = testConfirmer())
            return confirmer (message);

        return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon, {}, message, "OK", "Cancel",
                                                   nullptr, nullptr);
    }

    void addItem (juce::ComboBox& box, const juce::String& text)
    {
        // IDs run from 1 in the order of adding, because JUCE reserves 0 for "nothing selected".
        // comboBoxChanged relies on that when it tests for 0.
        box.addItem (text, box.getNumItems() + 1);
    }

}

//==============================================================================
// A link that opens its target through the application's browser launch, and only when
// the target is an http or https address; otherwise it is text.
class DemoControl::Link : public juce::HyperlinkButton
{
public:
    Link() : juce::HyperlinkButton ({}, juce::URL()) {}

    // The tooltip shows the address after the check, so what the user reads is what a click opens.
    void setTarget (const juce::String& address)
    {
        target = WebPages::makeSafeWebAddress (address);
        setTooltip (target);
    }

    const juce::String& getTarget() const noexcept { return target; }

    // Replaces the launch built into HyperlinkButton, whose own URL stays empty. An empty target
    // makes the click do nothing.
    void clicked() override
    {
        if (target.isNotEmpty())
            WebPages::open (juce::URL (target));
    }

private:
    juce::String target;
};

//==============================================================================
DemoControl::DemoControl (RscUser* user, OscMsgSenderAdvanced* sender) : OscGUIElement (user, nullptr, sender)
{
    jumpEditor = std::make_unique<juce::TextEditor> ("new text editor");
    jumpEditor->setMultiLine (false);
    jumpEditor->setText ("0", true);
    // Added without being made visible, as are the jump button and the preset chooser below; the
    // preset chooser still takes part in choosing songs while hidden.
    addChildComponent (*jumpEditor);

    jumpButton = std::make_unique<juce::TextButton> ("jump");
    jumpButton->setButtonText ("Jump");
    jumpButton->addListener (this);
    addChildComponent (*jumpButton);

    presetChooser = std::make_unique<juce::ComboBox> ("preset Combo Box");
    presetChooser->setEditableText (false);
    presetChooser->setJustificationType (juce::Justification::centredLeft);
    presetChooser->setTextWhenNothingSelected ({});
    presetChooser->setTextWhenNoChoicesAvailable ("(no choices)");
    presetChooser->addListener (this);
    addChildComponent (*presetChooser);

    songChooser = std::make_unique<juce::ComboBox> ("new combo box");
    songChooser->setEditableText (false);
    songChooser->setJustificationType (juce::Justification::centredLeft);
    songChooser->setTextWhenNothingSelected ("Demo");
    songChooser->setTextWhenNoChoicesAvailable ("(no choices)");
    songChooser->addListener (this);
    addAndMakeVisible (*songChooser);

    logo = getSvgIcon ("vorna_plendor_vornalogo_svg", true)->createCopy();

    // The built-in songs: each embedded song description, except the default shows.
    for (auto& name : embeddedAssetNames())
    {
        if (! name.endsWith (descriptionSuffix) || name == "stereo_xml" || name == "default_xml")
            continue;

        // "waltz_xml" becomes "waltz". choosePreset later puts ".xml" on the end, so the lists
        // hold bare names.
        const auto song = name.dropLastCharacters (juce::String (descriptionSuffix).length());
        addItem (*presetChooser, song);
        addItem (*songChooser, song);
    }

    for (auto& file : findFilesBelow (getExecutableFolder(), "*.xml"))
        addItem (*presetChooser, file.getFileNameWithoutExtension());
    presetChooser->setText ("Preset", juce::dontSendNotification);

    // The chooser looks its items up one by one: the names listed are kept aside.
    std::set<juce::String> listed;
    // Starting from the built-in songs keeps an audio file of the same name from adding a second
    // entry.
    for (int i = 0; i < songChooser->getNumItems(); ++i)
        listed.insert (songChooser->getItemText (i));

    for (auto& folder : { getExecutableFolder(), getSongDocumentsFolder() })
        for (auto& file : findFilesBelow (folder, "*.mp3;*.wav"))
        {
            const auto song = getSongName (file);
            // insert().second is true just for a name not seen before: "Waltz-drums.wav" and
            // "Waltz-bass.wav" both give "Waltz", and the second is skipped. A file name starting
            // with "-" gives an empty name and is left out.
            if (song.isNotEmpty() && listed.insert (song).second)
                addItem (*songChooser, song);
        }
    songChooser->setText (chooseSongText, juce::dontSendNotification);

    playButton = std::make_unique<juce::DrawableButton> ("Button 2", juce::DrawableButton::ImageFitted);
    playButton->setImages (getSvgIcon ("vorna_plendor_buttons_play_svg", true), nullptr, nullptr, nullptr,
                           getSvgIcon ("vorna_plendor_buttons_stop_svg", true));
    // The button must not flip itself on a click: setPlaying sets the toggle state from isPlaying,
    // and a second flip would put the picture out of step with it.
    playButton->setClickingTogglesState (false);
    // isPlaying starts as true, so the bar opens with the stop picture. No message is sent for
    // this initial state.
    playButton->setToggleState (isPlaying, juce::dontSendNotification);
    playButton->setColour (juce::DrawableButton::textColourId, juce::Colours::transparentBlack);
    playButton->setColour (juce::DrawableButton::textColourOnId, juce::Colours::transparentBlack);
    playButton->addListener (this);
    addAndMakeVisible (*playButton);

    const auto site = WebPages::getPageAddress ({});
    const auto textColour = getThemeColour ("TextColor", juce::Colours::white);
    blogLink = std::make_unique<Link>();
    titleLink = std::make_unique<Link>();
    artistLink = std::make_unique<Link>();
    for (auto* link : { blogLink.get(), titleLink.get(), artistLink.get() })
    {
        link->setTarget (site);
        link->setColour (juce::HyperlinkButton::textColourId, textColour);
        addAndMakeVisible (*link);
    }
    blogLink->setTarget (getAddressSetting (blogAddressKey, "blog"));

    creditsLabel = std::make_unique<juce::Label>();
    creditsLabel->setEditable (false);
    creditsLabel->setEnabled (false);
    creditsLabel->setColour (juce::Label::textColourId, textColour.withMultipliedAlpha (0.3f));
    addAndMakeVisible (*creditsLabel);

    // This calls resized() at once, which uses the play button, song chooser, title and artist
    // links and credits label, so all of them must exist by now.
    setSize (768, 768);
    // resized() leaves this link alone, so these bounds of 154 by 61 pixels stay as set here.
    blogLink->setBounds (0, 0, juce::roundToInt (768 * 0.2), juce::roundToInt (768 * 0.08));
    blogLink->setVisible (false);
}

// The parts go in the reverse of the order in which the constructor made them, while this object
// is still a complete Component that its children can detach from.
DemoControl::~DemoControl()
{
    creditsLabel.reset();
    artistLink.reset();
    titleLink.reset();
    blogLink.reset();
    playButton.reset();
    logo.reset();
    songChooser.reset();
    presetChooser.reset();
    jumpButton.reset();
    jumpEditor.reset();
}

juce::Array<juce::File> DemoControl::findFilesBelow (const juce::File& folder, const juce::String& patterns)
{
    return FolderScan::findFiles (folder, patterns);
}

juce::String DemoControl::getSongName (const juce::File& audioFile)
{
    // Without a "-" the whole name is kept. Spaces are not trimmed, so "Waltz - drums" gives
    // "Waltz " with the space at its end, a different entry from "Waltz".
    return audioFile.getFileNameWithoutExtension().upToFirstOccurrenceOf ("-", false, false);
}

void DemoControl::setSearchFoldersForTesting (const juce::File& executableFolder, const juce::File& documentsFolder)
{
    testFolders() = { executableFolder, documentsFolder };
}

void DemoControl::setConfirmerForTesting (std::function<bool (const juce::String&)> confirmer)
{
    // The confirmer is looked up at each question, so a change also affects bars that already
    // exist.
    testConfirmer() = std::move (confirmer);
}

juce::HyperlinkButton& DemoControl::getTitleLink() noexcept { return *titleLink; }
juce::HyperlinkButton& DemoControl::getArtistLink() noexcept { return *artistLink; }
juce::HyperlinkButton& DemoControl::getBlogLink() noexcept { return *blogLink; }

juce::String DemoControl::getTitleLinkTarget() const
{
    return titleLink->getTarget();
}

juce::String DemoControl::getBlogLinkTarget() const
{
    return blogLink->getTarget();
}

//==============================================================================
void DemoControl::resized()
{
    const int unit = getThemeUnitSize();
    const int wide = getThemeWideUnit();
    const int spacing = getThemeSpacing();
    // With barHeight equal to the unit, top is 0 and the two links split the bar into halves. A
    // taller bar moves the row down by the difference.
    const int top = barHeight - unit;
    const int side = songChooser->getHeight();

    playButton->setBounds (0, top, side, side);
    songChooser->setBounds (playButton->getRight() + spacing, top, 2 * wide, unit);

    const int linkWidth = juce::roundToInt (getWidth() * 0.25);
    titleLink->setBounds (songChooser->getRight() + spacing, top, linkWidth, barHeight / 2);
    artistLink->setBounds (titleLink->getX(), top + barHeight / 2, linkWidth, barHeight / 2);

    creditsLabel->setFont (getThemeFont (3));
    creditsLabel->setJustificationType (juce::Justification::topRight);
    // Without a wide unit and spacing from the theme, the credits line falls back to 18 pixels.
    // Otherwise a unit of 60 gives 60 / 3 * 1.2 = 24.
    const bool themed = wide > 0 || spacing > 0;
    const int creditsHeight = themed ? juce::roundToInt (unit / 3.0 * 1.2) : 18;
    creditsLabel->setBounds (playButton->getRight(), 0, juce::roundToInt (getWidth() * 0.7), creditsHeight);
}

void DemoControl::updateFromState (bool force)
{
    // Counted before the checks, so getNumRefreshes includes calls that change nothing.
    ++refreshes;
    if (! isShowingOnScreen (*this))
        return;

    // An unforced refresh fills the texts just while the title is empty, so it tries again until
    // the user has screen info. Once a title is shown, a forced refresh is needed to replace it.
    if (! (force && isVisible()) && titleLink->getButtonText().isNotEmpty())
        return;

    auto* user = getUser();
    if (user == nullptr)
        return;

    const auto info = user->getScreeninfo();
    // "Waltz by Trio" splits at 5: the title is "Waltz", and the artist text starts at 6, which
    // drops the space but keeps the word, giving "by Trio". Without a separator the whole text is
    // the title and the artist is cleared.
    const int split = info.indexOfIgnoreCase (songSeparator);
    titleLink->setButtonText (split < 0 ? info : info.substring (0, split));
    artistLink->setButtonText (split < 0 ? juce::String() : info.substring (split + 1));
    creditsLabel->setText (user->getCredits(), juce::sendNotificationAsync);

    const auto link = user->getScreenlink();
    titleLink->setTarget (link);
    artistLink->setTarget (link);
}

void DemoControl::handleButtonClick (juce::Button* button)
{
    if (! isShowing())
        return;

    noteUserActivity();

    if (button == jumpButton.get())
    {
        oscpkt::Message m (changePlaybackPositionAddress);
        // Text that does not start with a number is read as 0. The value is sent as typed, with no
        // range check here.
        m.pushFloat (jumpEditor->getText().getFloatValue());
        sendToUnit (m);
    }
    else if (button == playButton.get())
    {
        setPlaying (! isPlaying);
    }
}

// While the bar is not showing, the call is dropped entirely: isPlaying keeps its old value and
// nothing is sent. Otherwise both messages go out, playback first, even if the state is unchanged.
void DemoControl::setPlaying (bool playing)
{
    if (! isShowing())
        return;

    isPlaying = playing;
    playButton->setToggleState (playing, juce::dontSendNotification);

    for (auto* address : { startPlaybackAddress, startConvolverAddress })
    {
        oscpkt::Message m (address);
        m.pushBool (playing);
        sendToUnit (m);
    }
}

void DemoControl::comboBoxChanged (juce::ComboBox* box)
{
    if (! isShowing())
        return;

    if (box == presetChooser.get())
    {
        // Only a song description of the list counts; the text set after a song choice
        // selects one when it names one.
        if (presetChooser->getSelectedId() != 0)
            choosePreset (presetChooser->getText());
    }
    else if (box == songChooser.get())
    {
        if (songChooser->getSelectedId() == uploadInstructionsItemId)
        {
            if (askOkCancel (uploadQuestion))
            {
                // The hidden blog link serves as the launcher, so its target must be set before
                // the click. triggerClick posts the click, and the page opens after this handler
                // has returned. The new target stays in place afterwards.
                blogLink->setTarget (getAddressSetting (uploadInstructionsAddressKey, "upload-instructions"));
                blogLink->triggerClick();
            }
        }
        else if (songChooser->getSelectedId() != 0)
        {
            chooseSong (songChooser->getText());
        }
    }

    if (songChooser != nullptr)
        songChooser->setText (chooseSongText, juce::dontSendNotification);
}

void DemoControl::chooseSong (const juce::String& song)
{
    oscpkt::Message files (switchPlaybackFilesAddress);
    files.pushStr (song.toStdString());
    sendToUnit (files);

    choosePreset (song);
    // If the song is also in the preset list and not yet selected there, the later callback
    // reaches choosePreset a second time. A name not in the list leaves the selected ID at 0, and
    // the callback sends nothing.
    presetChooser->setText (song, juce::sendNotificationAsync);
}

void DemoControl::choosePreset (const juce::String& preset)
{
    sendToUnit (makePresetSelectMessage (preset + ".xml"));
    if (auto* connection = getSender())
        if (getUnitIPAddress() != juce::IPAddress() && getUnitPort() < firstUnsendablePort)
            connection->requestUserInfo (false);
}
