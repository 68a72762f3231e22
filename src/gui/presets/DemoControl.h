#pragma once

#include "gui/toolkit/OscGUIElement.h"

#include <functional>
#include <memory>

// The demo-song player bar shown over the STAGE and FADERS screens while the window talks to
// the in-process demo unit: a song chooser, a play/stop button, the title and artist of the
// current song as links, and its credits. It drives the engine's multitrack player through
// the convolver messages, sent to the connection's current target.
//
// The song lists are built once, in the constructor: the built-in songs, the song
// descriptions ("*.xml") below the executable's folder, and the audio files ("*.mp3",
// "*.wav") below the executable's and the user's documents folders, one entry per name
// before the first "-".
class DemoControl : public juce::Component,
                    public OscGUIElement,
                    public juce::Button::Listener,
                    public juce::ComboBox::Listener
{
public:
    DemoControl (RscUser* user, OscMsgSenderAdvanced* sender);
    ~DemoControl() override;

    void resized() override;
    void paint (juce::Graphics&) override {}
    void testModeStep() override {}
    void updateFromState (bool force) override;
    void handleButtonClick (juce::Button* button) override;
    void buttonClicked (juce::Button* button) override { handleButtonClick (button); }
    void comboBoxChanged (juce::ComboBox* box) override;

    // Stores the state, shows it on the play button and sends playback and convolver on or off.
    void setPlaying (bool playing);
    bool getPlaying() const noexcept { return isPlaying; }

    // The height the two link lines share; the window sets it to its unit before the layout.
    void setBarHeight (int height) noexcept { barHeight = height; }
    int getBarHeight() const noexcept { return barHeight; }

    // The part of the bar shown only on the STAGE screen: the credits line.
    juce::Component& getInnerPanel() noexcept { return *creditsLabel; }
    int getNumRefreshes() const noexcept { return refreshes; }

    juce::ComboBox& getSongChooser() noexcept { return *songChooser; }
    juce::ComboBox& getPresetChooser() noexcept { return *presetChooser; }
    juce::DrawableButton& getPlayButton() noexcept { return *playButton; }
    juce::TextButton& getJumpButton() noexcept { return *jumpButton; }
    juce::TextEditor& getJumpEditor() noexcept { return *jumpEditor; }
    juce::Label& getCreditsLabel() noexcept { return *creditsLabel; }
    juce::HyperlinkButton& getTitleLink() noexcept;
    juce::HyperlinkButton& getArtistLink() noexcept;
    juce::HyperlinkButton& getBlogLink() noexcept;

    // The address each link opens when clicked: only http and https addresses, encoded;
    // empty when its text was anything else (the link then shows its text only).
    juce::String getTitleLinkTarget() const;
    juce::String getBlogLinkTarget() const;

    // The files matching the patterns ("*.mp3;*.wav") below the folder, following links but
    // never around a cycle, in the order the scan finds them.
    static juce::Array<juce::File> findFilesBelow (const juce::File& folder, const juce::String& patterns);

    // The song name of an audio file: its name without extension up to the first "-".
    static juce::String getSongName (const juce::File& audioFile);

    // The folders the constructor scans; empty files restore the executable's and the
    // user's documents folder.
    static void setSearchFoldersForTesting (const juce::File& executableFolder, const juce::File& documentsFolder);

    // Answers the synchronous OK/Cancel question of the upload instructions; an empty
    // function restores the dialog.
    static void setConfirmerForTesting (std::function<bool (const juce::String& message)> confirmer);

    static constexpr const char* uploadQuestion = "Would you like visit our homepage for instructions on file upload?";
    static constexpr const char* chooseSongText = "choose demo song...";
    static constexpr const char* blogAddressKey = "BlogAddress";
    static constexpr const char* uploadInstructionsAddressKey = "UploadInstructionsAddress";
    static constexpr int uploadInstructionsItemId = 777;

private:
    class Link;

    void chooseSong (const juce::String& song);
    void choosePreset (const juce::String& preset);

    std::unique_ptr<juce::Drawable> logo;
    bool isPlaying = true;
    std::unique_ptr<Link> blogLink;
    std::unique_ptr<Link> titleLink;
    std::unique_ptr<Link> artistLink;
    std::unique_ptr<juce::DrawableButton> playButton;
    std::unique_ptr<juce::Label> creditsLabel;
    int barHeight = 150;
    std::unique_ptr<juce::TextEditor> jumpEditor;
    std::unique_ptr<juce::TextButton> jumpButton;
    std::unique_ptr<juce::ComboBox> presetChooser;
    std::unique_ptr<juce::ComboBox> songChooser;
    int refreshes = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DemoControl)
};
