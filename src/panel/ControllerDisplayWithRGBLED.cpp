#include "ControllerDisplayWithRGBLED.h"

#include "VornaController.h"
#include "messaging/DataFolders.h"
#include "messaging/HardwareMessages.h"

namespace
{
    constexpr const char* localHost = "127.0.0.1";

    juce::String makeDisplayLedAddress (int n)
    {
        return juce::String (PanelLeds::addressPrefix) + "/Display" + juce::String (n);
    }
}

ControllerDisplayWithRGBLED::ControllerDisplayWithRGBLED (int n, OscMsgSenderAdvanced* s, VornaController* c)
    : VornaOSCRGBLED (localHost, makeDisplayLedAddress (n), s),
      workImage (juce::Image::ARGB, displayWidth, displayHeight, true),
      displayImage (juce::Image::ARGB, displayWidth, displayHeight, false),
      controller (c),
      displayNumber (n)
{
    displayImage.clear (displayImage.getBounds(), juce::Colours::black);
}

ControllerDisplayWithRGBLED::~ControllerDisplayWithRGBLED() = default;

VornaController* ControllerDisplayWithRGBLED::getController() const
{
    return controller.get();
}

bool ControllerDisplayWithRGBLED::isDark (juce::Colour c) noexcept
{
    const auto brightest = juce::jmax (c.getRed(), c.getGreen(), c.getBlue());
    return (float) c.getAlpha() / 255.0f > 0.8f && (float) brightest / 255.0f < 0.8f;
}

void ControllerDisplayWithRGBLED::renderDisplay (bool)
{
    workImage.clear (workImage.getBounds());
    {
        juce::Graphics g (workImage);
        paintDisplay (g);
    }

    bitmap.clear();
    const juce::Colour opaque = juce::Colours::black, clear = juce::Colours::transparentBlack;
    {
        const juce::Image::BitmapData work (workImage, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData shown (displayImage, juce::Image::BitmapData::readWrite);

        for (int x = 0; x < displayWidth; ++x)
        {
            for (int y = 0; y < displayHeight; ++y)
            {
                const bool dark = isDark (work.getPixelColour (x, y)) != inverted;
                const auto q = dark ? opaque : clear;

                if (dark)
                    bitmap.setBit (displayHeight * x + y);

                if (shown.getPixelColour (x, y) != q)
                    shown.setPixelColour (x, y, q);
            }
        }
    }

    if (displayNumber >= 1 && displayNumber <= 8)
        if (auto* s = getSender())
            s->sendMessage (juce::IPAddress (localHost), PanelLeds::serverPort,
                            makeDisplayContentMessage (displayNumber, bitmap), true, false, 0, true);

    dirty = false;
}

int ControllerDisplayWithRGBLED::getDisplayChecksum() const
{
    int s = 0;
    {
        const juce::Image::BitmapData shown (displayImage, juce::Image::BitmapData::readOnly);
        for (int x = 0; x < displayWidth; ++x)
            for (int y = 0; y < displayHeight; ++y)
                s += x * y * (int) shown.getPixelColour (x, y).getAlpha();
    }

    const int t1 = (int) (getRed() * 100.0f + (float) s);
    const int t2 = (int) (getGreen() * 1000.0f + (float) t1);
    const int t3 = (int) (getBlue() * 10000.0f + (float) t2);
    return isOn() ? t3 + 1 : t3;
}

bool ControllerDisplayWithRGBLED::setInverted (bool shouldBeInverted)
{
    if (inverted == shouldBeInverted)
        return false;

    inverted = shouldBeInverted;
    dirty = true;
    return true;
}

void ControllerDisplayWithRGBLED::rotate (float& delta)
{
    juce::ignoreUnused (delta);
    setActive (true);
}

void ControllerDisplayWithRGBLED::sendMessages (const std::vector<oscpkt::Message>& messages)
{
    auto* s = getSender();
    if (s == nullptr)
        return;

    if (! ownTarget.isNull())
        s->sendToMany (ownTarget, ownPort, messages, false, false, 0);
    else
        s->sendToMany (s->getTargetAddress(), s->getTargetPort(), messages, false, false, 0);
}

void ControllerDisplayWithRGBLED::sendMessage (const oscpkt::Message& message)
{
    auto* s = getSender();
    if (s == nullptr)
        return;

    if (! ownTarget.isNull())
        s->sendMessage (ownTarget, ownPort, message, false, false, 0, true);
    else
        s->sendMessage (s->getTargetAddress(), s->getTargetPort(), message, false, false, 0, true);
}

void ControllerDisplayWithRGBLED::sendToLocal (const oscpkt::Message& message, int port)
{
    if (auto* s = getSender())
        s->sendMessage (juce::IPAddress (localHost), port, message, false, false, 0, true);
}

void ControllerDisplayWithRGBLED::setTarget (const juce::IPAddress& address, int port)
{
    ownTarget = address;
    ownPort = port;
}

juce::File ControllerDisplayWithRGBLED::getDisplayPngFile() const
{
    return getAppDataFolder().getChildFile ("Lostrepane-" + juce::String (displayNumber) + ".png");
}

void ControllerDisplayWithRGBLED::saveDisplayPng()
{
    const auto file = getDisplayPngFile();

    if (file.isDirectory())
        file.deleteRecursively();
    else if (file.exists())
        file.deleteFile();

    file.getParentDirectory().createDirectory();

    juce::FileOutputStream stream (file);
    if (! stream.openedOk())
        return;

    juce::PNGImageFormat png;
    png.writeImageToStream (displayImage, stream);
}
