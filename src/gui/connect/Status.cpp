/*
 * Turns a sensor's status text into a live panel and sends name and WLAN changes back to the unit.
 * A report enters at setStatusText, is parsed whole by readStatusText, and applyStatusText then
 * updates the network list, the SensorStatusHolder, the labels and the gauges. refresh takes its
 * texts from the holder, so the holder must be filled first. Widget updates from a report go
 * through onMessageThread, so a report may arrive on another thread. In the other direction,
 * editing the name label or choosing a network leads to sendToUnit; updates made by the code
 * itself suppress notifications so that they don't start these actions.
 */
#include "Status.h"

#include "StatusTexts.h"
#include "client/ProtectedSettings.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/IssueIcons.h"
#include "gui/toolkit/VornaAlertWindow.h"
#include "messaging/AppSettings.h"
#include "messaging/UntrustedXml.h"

#include <atomic>
#include <cmath>

namespace S = StatusTexts;

namespace
{
    // The weak reference turns null when its holder is destroyed. If holders A and B are built in
    // that order, B is installed, and destroying B leaves null rather than A.
    juce::WeakReference<SensorStatusHolder>& installedHolder()
    {
        static juce::WeakReference<SensorStatusHolder> holder;
        return holder;
    }

    // Returns a copy the caller owns, so recolouring it, as ReveiveIndicator does, leaves the
    // drawable from getSvgIcon unchanged.
    std::unique_ptr<juce::Drawable> copyIcon (const char* name)
    {
        return OscGUIElement::getSvgIcon (name, false)->createCopy();
    }

    // Runs f under the message-manager lock when called from another thread.
    template <typename Function>
    void onMessageThread (Function&& f)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            f();
            return;
        }

        // Blocks until the message thread yields; if the lock is not gained, f is skipped
        // silently. Either way f is finished with on return, which is why applyStatusText may
        // capture its locals by reference.
        const juce::MessageManagerLock lock;
        if (lock.lockWasGained())
            f();
    }
}

//==============================================================================
SensorStatusHolder::SensorStatusHolder()
{
    installedHolder() = this;
}

SensorStatusHolder::~SensorStatusHolder() = default;

// The caller gets no ownership: the pointer is valid only while the holder lives, so fetch it anew
// and test it for null.
SensorStatusHolder* SensorStatusHolder::getInstance()
{
    return installedHolder().get();
}

void SensorStatusHolder::set (juce::String& field, const juce::String& text)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    field = text;
}

juce::String SensorStatusHolder::get (const juce::String& field) const
{
    // The returned copy is made before the lock is released, so a concurrent set cannot replace
    // the string halfway through the copy.
    const juce::SpinLock::ScopedLockType sl (lock);
    return field;
}

juce::String SensorStatusHolder::getSsid() const         { return get (ssid); }
juce::String SensorStatusHolder::getTargetIp() const     { return get (targetIp); }
juce::String SensorStatusHolder::getTargetSerial() const { return get (targetSerial); }
juce::String SensorStatusHolder::getUserId() const       { return get (userId); }
void SensorStatusHolder::setSsid (const juce::String& text)         { set (ssid, text); }
void SensorStatusHolder::setTargetIp (const juce::String& text)     { set (targetIp, text); }
void SensorStatusHolder::setTargetSerial (const juce::String& text) { set (targetSerial, text); }
void SensorStatusHolder::setUserId (const juce::String& text)       { set (userId, text); }

//==============================================================================
void CPIComponent::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());
}

ReveiveIndicator::ReveiveIndicator()
{
    brightIcon = copyIcon (S::indicatorIcon);
    // Copied before recolouring, because replaceColour looks for white: a copy taken after the
    // next line would have no white left to darken.
    darkIcon = brightIcon->createCopy();
    brightIcon->replaceColour (juce::Colours::white, juce::Colour (brightColour));
    darkIcon->replaceColour (juce::Colours::white, juce::Colour (darkColour));
    setSize (600, 400);
}

void ReveiveIndicator::indicateReceive()
{
    onMessageThread ([this]
    {
        receiving = true;
        repaint();
        // Starting a running timer restarts it, so reports 30 ms apart keep the indicator lit
        // until 50 ms after the last one.
        startTimer (50);
    });
}

void ReveiveIndicator::timerCallback()
{
    receiving = false;
    repaint();
    // Stopping here makes the repeating timer a one-shot.
    stopTimer();
}

void ReveiveIndicator::paint (juce::Graphics& g)
{
    CPIComponent::paint (g);
    const auto area = getLocalBounds().toFloat();
    // The icon takes the upper 70 % and the caption the rest: at a height of 100 the icon ends at
    // 70, where the caption begins with a font of 20.
    const auto iconArea = area.withTrimmedBottom (area.getHeight() * 0.3f);

    if (receiving)
    {
        g.setColour (juce::Colour (brightColour).withAlpha (0.3f));
        g.fillRoundedRectangle (iconArea, juce::jmin (iconArea.getWidth(), iconArea.getHeight()) * 0.15f);
    }

    (receiving ? brightIcon : darkIcon)->drawWithin (g, iconArea, juce::RectanglePlacement::centred, 1.0f);

    g.setColour (getTextColour());
    g.setFont (juce::Font (area.getHeight() * 0.2f));
    g.drawText (S::dataReceived, area.withTop (area.getHeight() * 0.7f), juce::Justification::centred, true);
}

//==============================================================================
BatteryView::BatteryView()
{
    outlineIcon = copyIcon (S::batteryOutlineIcon);
    chargingIcon = copyIcon (S::batteryChargingIcon);
}

void BatteryView::setLevel (int percent)
{
    onMessageThread ([this, percent]
    {
        // Stored as given; getShownLevel applies the limits on reading, so getLevel may return a
        // value outside 0 to 100.
        level = percent;
        repaint();
    });
}

void BatteryView::showPercentage()
{
    setMode (percentage);
}

void BatteryView::setMode (int newMode)
{
    onMessageThread ([this, newMode]
    {
        // Accepts any int: paint singles out charging, and other values draw the percentage.
        mode = newMode;
        repaint();
    });
}

juce::String BatteryView::getText() const
{
    return juce::String (getShownLevel()) + S::percentSuffix;
}

void BatteryView::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (juce::Colour (fillColour));
    // Drawn first so that the outline lies over the bar's edges. A level of 50 in a 200 pixel wide
    // view fills 100 pixels.
    g.fillRect (area.withWidth (area.getWidth() * (float) getShownLevel() / 100.0f));
    outlineIcon->drawWithin (g, area, juce::RectanglePlacement::stretchToFit, 1.0f);

    if (mode == charging)
    {
        chargingIcon->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
        return;
    }

    g.setColour (getTextColour());
    g.setFont (juce::Font (area.getHeight() * 0.5f));
    g.drawText (getText(), area.withTrimmedLeft (area.getWidth() / 6.0f), juce::Justification::centredLeft, true);
}

//==============================================================================
Status::Status (RscUser* user, OscMsgSenderAdvanced* connection)
    : OscGUIElement (user, nullptr, connection)
{
    setName ("Status");

    nameLabel.setFont (juce::Font (20.0f));
    nameLabel.addListener (this);
    addAndMakeVisible (nameLabel);

    wlanList.addListener (this);
    addAndMakeVisible (wlanList);

    userList.setTextWhenNothingSelected (S::selectUser);
    userList.setTextWhenNoChoicesAvailable (S::noProcessorFound);
    userList.addListener (this);
    addAndMakeVisible (userList);

    // The order fixes the indices 0 to 4, which refresh and resized repeat in their own arrays; a
    // new label needs an entry in all three places. Until the first refresh a label shows its own
    // name as text.
    for (auto* name : { S::ssidValue, S::userValue, S::batteryValue, S::targetIpValue, S::targetSerialValue })
    {
        auto* label = valueLabels.add (new juce::Label (name, name));
        addChildComponent (label);
    }

    // The labels were added hidden; the first two, network and user, stay so.
    for (int i = 2; i < valueLabels.size(); ++i)
        valueLabels[i]->setVisible (true);

    batteryView.setMode (BatteryView::percentage);
    batteryView.setLevel (50);
    addAndMakeVisible (batteryView);
    addChildComponent (receiveIndicator);
}

Status::~Status()
{
    // Takes the dialog down while the other members still exist. A modal callback that is still
    // pending finds its SafePointer null and does nothing.
    wlanDialog.reset();
}

void Status::wait (int ms) const
{
    // Sleeps on the calling thread. With a scale of 0.001 a wait of 1000 becomes 1 ms, while one
    // of 50 rounds to 0 and is skipped.
    const auto scaled = (int) std::lround (ms * waitScale);
    if (scaled > 0)
        juce::Thread::sleep (scaled);
}

void Status::setStatusText (const juce::String& text)
{
    {
        // The inner scope frees this lock before the text is applied. Applying may wait for the
        // message thread, which could itself be spinning on this lock in another call.
        const juce::SpinLock::ScopedLockType sl (statusTextLock);
        statusText = text;
    }

    if (text.isNotEmpty() && isShowing())
        applyStatusText (text);
}

bool Status::readStatusText (const juce::String& text, SensorStatusValues& values)
{
    if (text.length() > S::maxStatusTextLength)
    {
        // Shared by all panels, so the warning appears once per process; exchange lets just one of
        // several threads log it.
        static std::atomic<bool> logged { false };
        if (! logged.exchange (true))
            juce::Logger::writeToLog ("WARNING: sensor status refused: longer than "
                                      + juce::String (S::maxStatusTextLength) + " characters");
        return false;
    }

    auto xml = parseUntrustedXml (text, juce::String (S::statusWhat));
    if (xml == nullptr)
        return false;

    // Network may be absent, in which case both of its children count as absent too. Battery and
    // the list of known names hang directly below the root.
    auto* network = xml->getChildByName (S::networkTag);
    auto* wifi = network != nullptr ? network->getChildByName (S::wifiTag) : nullptr;
    auto* vg = network != nullptr ? network->getChildByName (S::vgTag) : nullptr;
    auto* batteryElement = xml->getChildByName (S::batteryTag);

    // A missing element and a missing attribute give the same default.
    const auto read = [] (const juce::XmlElement* e, const char* name, const char* missing)
    {
        return e != nullptr ? e->getStringAttribute (name, missing) : juce::String (missing);
    };

    // Filled apart from values, so no failure can leave the caller with a half-read report.
    SensorStatusValues found;
    found.receivedIndex = xml->getIntAttribute (S::receivedIndexAttribute, 0);
    found.ssid = read (wifi, S::ssidAttribute, "0");
    found.targetIp = read (vg, S::targetIpAttribute, "0");
    found.targetSerial = read (vg, S::targetSerialAttribute, "0");
    // Empty rather than "0", because updateFromState takes an empty id to mean that no user is
    // assigned.
    found.userId = read (vg, S::userIdAttribute, "");

    // Cut to two decimals, never raised; what is not a finite number reads 0.
    auto percent = read (batteryElement, S::percentageAttribute, "0").getDoubleValue();
    // The limit also keeps the later cast to int in applyStatusText within range.
    if (! std::isfinite (percent) || std::abs (percent) > 1.0e9)
        percent = 0.0;
    // 87.659 becomes 8765.9, then 8765, then 87.65. Since floor rounds downwards, -0.001 becomes
    // -0.01.
    found.battery = (float) (std::floor (percent * 100.0) / 100.0);

    if (auto* ssids = xml->getChildByName (S::knownSsidsTag))
        for (auto* child : ssids->getChildIterator())
            found.offeredSsids.add (child->getAllSubText());

    values = std::move (found);
    return true;
}

bool Status::applyStatusText (const juce::String& text)
{
    SensorStatusValues v;
    // A refused text returns before any widget or holder field is touched, so the previous report
    // stays on display.
    if (! readStatusText (text, v))
        return false;

    onMessageThread ([&]
    {
        // The item count includes the custom entry. Three names on a fresh panel leave four items,
        // so the next report of three differs from the count and has the list rebuilt.
        if (v.offeredSsids.size() != wlanList.getNumItems())
            wlanList.clear (juce::dontSendNotification);

        for (auto& name : v.offeredSsids)
        {
            // Names are compared with case, so "Net" and "net" are two entries. Names from earlier
            // reports stay in knownSsids even when the sensor no longer offers them.
            if (name.isEmpty() || knownSsids.contains (name))
                continue;

            // The bound applies to the names gathered over the panel's life, not to one report.
            if (knownSsids.size() >= S::maxKnownSsids)
            {
                if (! ssidBoundLogged)
                    juce::Logger::writeToLog ("WARNING: sensor status: more than " + juce::String (S::maxKnownSsids)
                                              + " network names, the rest are not offered");
                ssidBoundLogged = true;
                // Leaves just this loop; the list, the labels and the holder are still updated.
                break;
            }

            knownSsids.add (name);
        }

        // Still true only if the test above cleared the list, as nothing in between changes it.
        // The ids from 1 upwards therefore go into an empty list.
        if (v.offeredSsids.size() != wlanList.getNumItems())
            wlanList.addItemList (knownSsids, 1);

        // Must follow the refill: setText selects the item with this text if there is one. Without
        // dontSendNotification a report could open the WLAN dialog through comboBoxChanged.
        wlanList.setText (v.ssid, juce::dontSendNotification);

        // The custom id lies far above the ids of the names, which end at 256, so it cannot
        // collide with them.
        if (wlanList.indexOfItemId (customSsidId) < 0)
            wlanList.addItem (S::customSsid, customSsidId);
    });

    // Each field is replaced whole, but the five are not replaced as a group: a reader on another
    // thread may see a new network with an old address.
    holder.setSsid (v.ssid);
    holder.setTargetIp (v.targetIp);
    holder.setTargetSerial (v.targetSerial);
    holder.setUserId (v.userId);
    holder.setBattery (v.battery);

    refresh();

    // Any difference counts, also a lower number: 5, 5, 3 flashes twice. A first report without
    // the attribute reads 0, equals the starting value and does not flash.
    if (v.receivedIndex != lastReceivedIndex)
    {
        lastReceivedIndex = v.receivedIndex;
        ++indicatedReceives;
        receiveIndicator.indicateReceive();
    }

    // The cast drops the decimals, so the gauge shows 87 where the label shows 87.65.
    batteryView.setLevel ((int) holder.getBattery());
    return true;
}

void Status::refresh()
{
    onMessageThread ([this]
    {
        // In the order of valueLabels, with one text for each of its five labels.
        const juce::String texts[] = { holder.getSsid(), S::currentUserPlaceholder,
                                       juce::String (holder.getBattery(), 2) + S::percentSuffix, holder.getTargetIp(),
                                       holder.getTargetSerial() };

        for (int i = 0; i < valueLabels.size(); ++i)
            valueLabels[i]->setText (texts[i], juce::dontSendNotification);
    });
}

void Status::updateFromState (bool)
{
    auto* connection = getSender();
    // Without a connection the mode counts as 0, which leaves the name and the user list locked.
    const int mode = connection != nullptr ? connection->getTechnicianMode() : 0;
    const bool admin = mode >= 40;

    // An update during typing would overwrite the user's unfinished text.
    if (! nameLabel.isBeingEdited())
    {
        // A single click starts editing, and losing the focus keeps the change, so clicking
        // elsewhere also renames the unit.
        nameLabel.setEditable (admin, false, false);
        nameLabel.setText (connection != nullptr ? connection->getUserName() : juce::String(),
                           juce::dontSendNotification);
        nameLabel.setColour (juce::Label::outlineColourId,
                             admin ? nameLabel.findColour (juce::Label::textColourId) : getButtonDisabledColour());
    }

    const auto userId = holder.getUserId();
    // The reported assignment appears as placeholder text, not as a selection: serial 42 with user
    // id 3 reads "42: 3".
    userList.setTextWhenNothingSelected (userId.isNotEmpty() ? holder.getTargetSerial() + ": " + userId
                                                             : juce::String (S::selectUser));

    // Leaves the items alone while the user has the list open.
    if (! userList.isPopupActive())
        rebuildUserList();

    userList.setEnabled (admin);
}

void Status::rebuildUserList()
{
    auto* connection = getSender();
    // Remembered because clear drops the selection.
    const int selected = userList.getSelectedId();
    userList.clear (juce::dontSendNotification);

    if (connection != nullptr)
    {
        juce::String previousProcessor;
        bool first = true;
        const int n = connection->getNumKnownUsers ({}, 1000);

        for (int i = 0; i < n; ++i)
        {
            auto entry = connection->getKnownUser (i, {}, 0);
            if (entry == nullptr)
                continue;

            // Entries without this value read 0 and are skipped.
            const int type = entry->getIntValue ("GorvelDeviceType", 0);
            if (type != 400 && type != 1000)
                continue;

            const auto processor = entry->getValue ("GorvelName");
            const auto text = processor + ": " + entry->getValue ("Name");
            if (text.isEmpty())
                continue;

            // Compares neighbours only: processors A, A, B give one separator, while A, B, A give
            // two. The flag prevents one before the first item.
            if (! first && processor != previousProcessor)
                userList.addSeparator();

            // The id is the index in the connection's list plus one, because a ComboBox uses 0 for
            // no selection. Skipped entries leave gaps: indices 0 and 3 become ids 1 and 4.
            userList.addItem (text, i + 1);
            previousProcessor = processor;
            first = false;
        }
    }

    userList.addSeparator();
    userList.addItem (S::noneUser, noneUserId);

    // The id stands for a list position, so the selection returns to that position if it is still
    // offered.
    if (selected != 0 && userList.indexOfItemId (selected) >= 0)
        userList.setSelectedId (selected, juce::dontSendNotification);
}

//==============================================================================
void Status::labelTextChanged (juce::Label* label)
{
    if (label != &nameLabel)
        return;

    auto* connection = getSender();
    const bool tracker = connection != nullptr && connection->getDeviceType() == 100;
    sendToUnit (makeUnitNameMessage (nameLabel.getText(), tracker));

    // Holds up the calling thread for a second between the rename and the reconnect; the sender is
    // then fetched again and tested for null.
    wait (1000);
    if (auto* c = getSender())
        c->reconnect (false);
}

void Status::comboBoxChanged (juce::ComboBox* box)
{
    // Choices in the user list end here without an action.
    if (box != &wlanList)
        return;

    // Choosing the custom entry puts its own text in the dialog's name field, where the user can
    // overwrite it.
    openWlanDialog (wlanList.getText());
}

void Status::openWlanDialog (const juce::String& ssid)
{
    auto dialog = std::make_unique<VornaAlertWindow> (S::wlanDialogTitle);
    dialog->addTextBlock (S::wlanSsidField);
    dialog->addTextEditor (S::wlanSsidField, ssid);
    dialog->addTextBlock (S::wlanPasswordField);
    // The field names serve as keys: the callback below reads the editors back under the same
    // constants. The last argument masks the typed characters.
    dialog->addTextEditor (S::wlanPasswordField,
                           ProtectedSettings::read (*getAppSettings(), S::wlanPasswordKey), {}, true);
    dialog->addButton (S::sendButton, 1);
    dialog->addButton (S::cancelButton, 0);

    // The panel owns the dialog, and replacing the pointer destroys an earlier one. It must be
    // stored before the modal state starts, since the callback looks for it here.
    wlanDialog = std::move (dialog);
    wlanDialog->centreAroundComponent (this, wlanDialog->getWidth(), wlanDialog->getHeight());

    juce::Component::SafePointer<Status> self (this);
    wlanDialog->enterModalState (true, juce::ModalCallbackFunction::create ([self] (int result)
    {
        // Covers a panel deleted in the meantime and a dialog already removed by closeWlanDialog,
        // whose modal callback arrives later.
        if (self == nullptr || self->wlanDialog == nullptr)
            return;

        // The editors must be read before closeWlanDialog destroys them.
        if (result == 1)
            self->sendWlanSetting (self->wlanDialog->getTextEditorContents (S::wlanSsidField),
                                   self->wlanDialog->getTextEditorContents (S::wlanPasswordField));

        self->closeWlanDialog();
    }));
}

// Sends the message twice and then stores both values. The waits add up to 1.1 s at a scale of 1,
// during which the calling thread is blocked.
void Status::sendWlanSetting (const juce::String& ssid, const juce::String& password)
{
    oscpkt::Message message (S::connectAddress);
    // The name goes first and the password second; the receiver tells them apart by position.
    message.pushStr (ssid.toStdString());
    message.pushStr (password.toStdString());

    wait (50);

    // The first copy goes straight to the target, when it has an address and a port the
    // sender may use; the second through the element's own path.
    if (auto* connection = getSender())
    {
        const auto target = connection->getTargetAddress();
        const int port = connection->getTargetPort();
        // A default IPAddress means that no target is set, and ports 1 to 11999 pass. If the test
        // fails, the second copy below is still sent.
        if (target != juce::IPAddress() && port > 0 && port < 12000)
            connection->sendMessage (target, port, message);
    }

    wait (1000);
    sendToUnit (message);
    wait (50);

    auto* settings = getAppSettings();
    settings->setValue (S::wlanSsidKey, ssid);
    // Goes through the same helper and key that openWlanDialog reads, so the next dialog starts
    // with this password.
    ProtectedSettings::write (*settings, S::wlanPasswordKey, password);
}

void Status::closeWlanDialog()
{
    // Skipped when called from the dialog's own callback, since the modal state has ended by then.
    // Without a dialog the method does nothing.
    if (wlanDialog != nullptr && wlanDialog->isCurrentlyModal())
        wlanDialog->exitModalState (0);

    wlanDialog.reset();
}

//==============================================================================
void Status::resized()
{
    const int H = getHeight(), W = getWidth();
    // With 600 by 1000 pixels, r is 55, m is 10 and t is 40, so the value rows start at 465, 505
    // and 545.
    const int r = juce::jmin (H / 14, juce::roundToInt (H * 0.055));
    const int m = juce::roundToInt (H * 0.01);
    // This local hides the alias S for plain use, but S:: below still finds the namespace, because
    // lookup before :: ignores variables.
    const int S = juce::jmin (W, H);
    const int t = S / 15;

    nameLabel.setBounds (0, m + r, W, r);
    wlanList.setBounds (0, 3 * m + 3 * r, W, r);
    userList.setBounds (0, 5 * m + 5 * r, W, r);

    const int valueX = juce::roundToInt (getThemeFont (6).getStringWidthFloat (S::targetIpCaption));
    const int top = 7 * r + 8 * m;
    // The two zeros belong to the hidden labels.
    const int rowsAt[] = { 0, 0, top, top + t, top + 2 * t };
    for (int i = 0; i < valueLabels.size(); ++i)
        valueLabels[i]->setBounds (valueX, rowsAt[i], W - valueX, t);

    const int side = juce::roundToInt (S * 0.14);
    receiveIndicator.setBounds (0, juce::roundToInt (H * 0.8), side, side);
    batteryView.setBounds (side + m, juce::roundToInt (H * 0.82), 2 * side, side / 2);
}

void Status::paint (juce::Graphics& g)
{
    const int H = getHeight(), W = getWidth();
    // The same formulas as in resized; change them in both places or the captions drift away from
    // their fields.
    const int r = juce::jmin (H / 14, juce::roundToInt (H * 0.055));
    const int m = juce::roundToInt (H * 0.01);
    const int t = juce::jmin (W, H) / 15;

    g.setColour (getTextColour());
    g.setFont (getThemeFont (5));

    // Each of the first three captions sits one row height r above its field: WLAN at 3m + 2r, its
    // list at 3m + 3r.
    const std::pair<const char*, int> captions[] = { { S::nameCaption, m }, { S::wlanCaption, 3 * m + 2 * r },
                                                     { S::userCaption, 5 * m + 4 * r },
                                                     { S::statusCaption, 7 * m + 6 * r } };
    for (auto& [text, y] : captions)
        g.drawText (text, 0, y, W, r, juce::Justification::centredLeft, true);

    const int top = 7 * r + 8 * m;
    // In the order of value labels 2 to 4, which share these rows.
    const char* lower[] = { S::batteryCaption, S::targetIpCaption, S::targetDeviceCaption };
    for (int i = 0; i < 3; ++i)
        g.drawText (lower[i], 0, top + i * t, W, t, juce::Justification::centredLeft, true);

    g.fillRect (0, juce::roundToInt (H * 0.77), W, 2);
}
