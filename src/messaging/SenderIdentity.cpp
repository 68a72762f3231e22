/*
 * Creates or loads the instance's identifier and derives from it the identity text and its byte
 * form. getUuid answers from the cached text while that is usable; otherwise it turns to the
 * settings, picks a stored or a random identifier and lets applyUuidForm derive the text. The
 * public methods lock for themselves and call each other, which works because the critical section
 * is re-entrant.
 */
#include "SenderIdentity.h"

#include "AppSettings.h"
#include "CodeTexts.h"
#include "SerialNumbers.h"
#include "VersionNumbers.h"
#include "VornaLog.h"

namespace
{
    constexpr const char* nullSuffix = "0000";
    constexpr const char* longFormPrefix = "Vq-";

    // A text ending in four zeros counts as unusable. This catches the null identifier, and also
    // the rare random one with such an ending, whose short form would look the same.
    bool isUnusable (const juce::String& text)
    {
        return text.endsWith (nullSuffix);
    }
}

void SenderIdentity::makeRandomIdentifier()
{
    identifier = std::make_unique<juce::Uuid>();
}

bool SenderIdentity::createUuid()
{
    const juce::ScopedLock sl (lock);
    auto* settings = getAppSettings();

    makeRandomIdentifier();
    // Writes the present or default choice back, so that the store holds an explicit value
    // afterwards.
    settings->setValue (AppSettingsKeys::shortUuid, settings->getBoolValue (AppSettingsKeys::shortUuid, true));
    applyUuidForm();
    settings->setValue (AppSettingsKeys::uuid, identifier->toString());
    VornaLog::write ("UUID: " + identityText);
    return settings->saveIfNeeded();
}

void SenderIdentity::applyUuidForm()
{
    const juce::ScopedLock sl (lock);
    const auto text = identifier != nullptr ? identifier->toString() : juce::Uuid::null().toString();

    // createUuid calls this function again with a fresh identifier, so the two alternate until one
    // has a usable ending.
    if (isUnusable (text))
    {
        createUuid();
        return;
    }

    // Dropping 3 of the 32 digits and adding the three-character prefix keeps the length at 32.
    // The short form is the end of the same text: an identifier ending in "8c1f" gives "8c1f".
    const auto longForm = longFormPrefix + text.substring (3);
    setIdentityText (getAppSettings()->getBoolValue (AppSettingsKeys::shortUuid, true) ? longForm.getLastCharacters (4)
                                                                                        : longForm);
}

void SenderIdentity::setIdentityText (const juce::String& text)
{
    identityText = text;
    // Each change makes a new string object, so a message that still holds the earlier bytes keeps
    // them unchanged.
    identityBytes = text.length() > 1 && ! isUnusable (text) ? std::make_shared<const std::string> (text.toStdString())
                                                             : nullptr;
}

juce::String SenderIdentity::getUuid()
{
    const juce::ScopedLock sl (lock);

    if (identityText.length() > 1 && ! isUnusable (identityText))
        return identityText;

    auto* settings = getAppSettings();
    const auto file = settings->getFile();

    if (file.getFullPathName().isEmpty() || ! file.existsAsFile() || settings->getAllProperties().size() == 0
        || ! settings->isValidFile())
    {
        VornaLog::write ("Settings file not found, corrupted or empty!");

        // An identifier already in memory survives the loss of the settings file; a new one is
        // made only when there is none.
        if (identifier == nullptr)
        {
            createUuid();
            settings->save();
        }
    }

    if (identifier != nullptr && identityText.isNotEmpty() && ! isUnusable (identityText))
        return identityText;

    // An identifier made at random below is not written to the settings here; storing is the work
    // of createUuid.
    const auto stored = settings->getValue (AppSettingsKeys::uuid);

    // A process of the large model's second engine never takes over a stored identity.
    if (! isUnusable (stored) && getDeviceTypeFromSerial ({}) != 4000)
        identifier = std::make_unique<juce::Uuid> (stored);
    else
        makeRandomIdentifier();

    applyUuidForm();
    return identityText;
}

std::shared_ptr<const std::string> SenderIdentity::getUuidBytes()
{
    {
        const juce::ScopedLock sl (lock);
        if (identityBytes != nullptr)
            return identityBytes;
    }

    // Not usable yet: made (and the bytes with it) the way getUuid makes it.
    const auto text = getUuid();
    // The lock was free since getUuid returned, so another thread may have changed the identity.
    // The shared bytes are used only if they still match the text; otherwise this call converts
    // its own copy.
    const juce::ScopedLock sl (lock);
    return identityBytes != nullptr && text == identityText ? identityBytes
                                                            : std::make_shared<const std::string> (text.toStdString());
}

juce::String SenderIdentity::getVersionText (int technicianMode)
{
    juce::String text = juce::String (VornaVersion::buildFlavourName) + " " + VornaVersion::versionText + " ("
                      + technicianModeToString (technicianMode, true) + ") ";

    // The build date is added from mode 40 upwards; mode 39 gives the text without it.
    if (technicianMode >= 40)
        text << juce::Time::getCompilationDate().toString (true, true, false, true) << " ";

    return text + "UID:" + getUuid();
}

juce::String SenderIdentity::getIdentifierText() const
{
    const juce::ScopedLock sl (lock);
    return identifier != nullptr ? identifier->toString() : juce::String();
}
