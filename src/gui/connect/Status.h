#pragma once

#include "gui/toolkit/OscGUIElement.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

// What the connected head-tracking sensor last reported: one process-wide holder, reached
// through a weak reference; each new status panel installs its own. Every field is read
// and replaced whole, so any thread may feed it.
class SensorStatusHolder
{
public:
    SensorStatusHolder();
    ~SensorStatusHolder();

    // The installed holder, null when none is installed.
    static SensorStatusHolder* getInstance();

    juce::String getSsid() const;
    juce::String getTargetIp() const;
    juce::String getTargetSerial() const;
    juce::String getUserId() const;
    float getBattery() const noexcept { return battery.load(); }

    void setSsid (const juce::String& text);
    void setTargetIp (const juce::String& text);
    void setTargetSerial (const juce::String& text);
    void setUserId (const juce::String& text);
    void setBattery (float percent) noexcept { battery = percent; }

private:
    void set (juce::String& field, const juce::String& text);
    juce::String get (const juce::String& field) const;

    mutable juce::SpinLock lock;
    juce::String ssid, targetIp, targetSerial, userId;
    std::atomic<float> battery { 0.0f };

    JUCE_DECLARE_WEAK_REFERENCEABLE (SensorStatusHolder)
    JUCE_DECLARE_NON_COPYABLE (SensorStatusHolder)
};

// The values of one status element of a sensor, as the panel reads them.
struct SensorStatusValues
{
    int receivedIndex = 0;
    juce::String ssid, targetIp, targetSerial, userId;
    float battery = 0.0f;           // percent, cut to two decimals
    juce::StringArray offeredSsids; // the texts of the "KnownSSIDs" children, empty ones too
};

// A component that fills its bounds with the look-and-feel's panel background.
class CPIComponent : public juce::Component
{
public:
    void paint (juce::Graphics&) override;
};

// Flashes for 50 ms each time the sensor delivered new data.
class ReveiveIndicator : public CPIComponent,
                         private juce::Timer
{
public:
    static constexpr juce::uint32 brightColour = 0xff72267d, darkColour = 0xff3e1443;

    ReveiveIndicator();

    void indicateReceive();
    bool isReceiving() const noexcept { return receiving; }
    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    bool receiving = false;
    std::unique_ptr<juce::Drawable> brightIcon, darkIcon;
};

// The sensor's battery gauge: a bar over level percent, the outline, then the charging
// icon or the percentage.
class BatteryView : public juce::Component
{
public:
    enum Mode
    {
        charging = 1,
        percentage = 2
    };

    static constexpr juce::uint32 fillColour = 0xff72267d;

    BatteryView();

    void setLevel (int percent);
    void showPercentage();
    void setMode (int newMode);

    int getLevel() const noexcept { return level; }
    int getMode() const noexcept { return mode; }

    // The level as drawn: values above 100 read 0.
    int getShownLevel() const noexcept { return level > 100 ? 0 : juce::jmax (0, level); }
    juce::String getText() const;

    void paint (juce::Graphics&) override;

private:
    int level = 50;
    int mode = percentage;
    std::unique_ptr<juce::Drawable> outlineIcon, chargingIcon;
};

// The status panel of a connected head-tracking sensor: its name (editable from Admin
// mode on), its WLAN assignment with the dialog that sends a network name and password to
// it, the mixes it could be assigned to, its battery, the processor it reports to, and an
// indicator that flashes on new data.
class Status : public juce::Component,
               public OscGUIElement,
               public juce::Label::Listener,
               public juce::Button::Listener,
               public juce::ComboBox::Listener
{
public:
    static constexpr int customSsidId = 9696;
    static constexpr int noneUserId = 999;

    Status (RscUser* user, OscMsgSenderAdvanced* connection);
    ~Status() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    virtual void refresh();

    void testModeStep() override {}
    void updateFromState (bool force) override;
    void handleButtonClick (juce::Button*) override {}

    void labelTextChanged (juce::Label* label) override;
    void buttonClicked (juce::Button*) override {}
    void comboBoxChanged (juce::ComboBox* box) override;

    // Stores the sensor's status element (its text); applies it when not empty and shown.
    void setStatusText (const juce::String& text);

    // Applies a status element now; false (nothing changed) when it does not parse.
    bool applyStatusText (const juce::String& text);

    // Reads a status element from outside: false, with the values untouched, for a text that
    // is too long or not safe, well-formed XML. Missing parts read as their defaults.
    static bool readStatusText (const juce::String& text, SensorStatusValues& values);

    // The WLAN dialog's two answers, as its buttons give them.
    void sendWlanSetting (const juce::String& ssid, const juce::String& password);
    void closeWlanDialog();

    juce::Label& getNameLabel() noexcept { return nameLabel; }
    juce::ComboBox& getWlanList() noexcept { return wlanList; }
    juce::ComboBox& getUserList() noexcept { return userList; }
    juce::Label& getValueLabel (int index) noexcept { return *valueLabels[index]; }
    BatteryView& getBatteryView() noexcept { return batteryView; }
    ReveiveIndicator& getReceiveIndicator() noexcept { return receiveIndicator; }
    juce::AlertWindow* getWlanDialog() noexcept { return wlanDialog.get(); }
    const juce::StringArray& getKnownSsids() const noexcept { return knownSsids; }
    int getLastReceivedIndex() const noexcept { return lastReceivedIndex; }
    SensorStatusHolder& getHolder() noexcept { return holder; }
    int getNumIndicatedReceives() const noexcept { return indicatedReceives; }

    // The waits of the rename and WLAN actions; tests shorten them.
    void setWaitScale (double scale) noexcept { waitScale = scale; }

private:
    void openWlanDialog (const juce::String& ssid);
    void rebuildUserList();
    void wait (int ms) const;

    juce::Label nameLabel;
    juce::ComboBox wlanList, userList;
    juce::OwnedArray<juce::Label> valueLabels;
    BatteryView batteryView;
    ReveiveIndicator receiveIndicator;
    juce::StringArray knownSsids;
    juce::String statusText;
    juce::SpinLock statusTextLock;
    int lastReceivedIndex = 0;
    int indicatedReceives = 0;
    std::unique_ptr<juce::AlertWindow> wlanDialog;
    SensorStatusHolder holder;
    double waitScale = 1.0;
    bool ssidBoundLogged = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Status)
};
