/*
 * Checks that the built-in icons exist, keep to a few paint colours and come through the loader
 * recoloured as the theme demands, and that image data from outside becomes a drawable only when
 * it is an acceptable bitmap. One list of icon names feeds both the asset check and the loader
 * check, and drawables are rendered to small images so that colours can be counted as pixels. Two
 * states are shared between the blocks: the icon cache, which lives from the first element to the
 * last, and the loaded colour scheme. A block that loads icons therefore keeps an element alive,
 * and one that changes the scheme restores the default.
 */
#include "GuiTestSupport.h"
#include "SnapshotSupport.h"
#include "messaging/SettingsTestSupport.h"
#include "gui/toolkit/ColourTheme.h"
#include "assets/EmbeddedAssets.h"
#include "gui/toolkit/OscGUIElement.h"
#include "gui/toolkit/SvgIcons.h"
#include "gui/toolkit/UntrustedImages.h"
#include "messaging/DataFolders.h"

namespace
{
    // The image starts out fully transparent and the drawable is scaled to fit with its
    // proportions kept. Uncovered pixels therefore have alpha 0 and are not counted as any colour.
    juce::Image render (const juce::Drawable& d, int size = 70)
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        d.drawWithin (g, { 0.0f, 0.0f, (float) size, (float) size }, juce::RectanglePlacement::centred, 1.0f);
        return image;
    }

    int countOpaque (const juce::Image& image, juce::Colour colour)
    {
        // Only fully opaque pixels count, which leaves out the blended edges of a shape. A count
        // of 0 thus means that no solid area has the colour, and the tolerance of 2 absorbs
        // rounding in the renderer.
        return countPixels (image, image.getBounds(), [colour] (juce::Colour p) { return p.getAlpha() == 255 && closeTo (p, colour, 2); });
    }

    // Every icon name the interface asks for.
    juce::StringArray requiredIconNames()
    {
        // The names stand without the "_svg" ending, which the asset lookup adds. The test below
        // repeats the size of each group, so a name added or removed here also needs a change to
        // that sum.
        juce::StringArray names { "VORNA_G", "vorna_flipLR", "vorna_help_on", "vorna_edit_icon", "vorna_sortfilter_icon",
                                  "vorna_channelmenu_back01", "vorna_overlay_message", "vorna_overlay_message_on",
                                  "vorna_volume_minus", "vorna_volume_minus_on", "vorna_volume_plus", "vorna_volume_plus_on",
                                  "vorna_QR_dantefollow", "vorna_warning", "vorna_error_dante_subscription",
                                  "vorna_error_no_mix_assigned", "vorna_JQZ_update", "vorna_cascade", "inst_hide_on" };
        for (auto* code : { "ZG", "ZS", "ZTx", "ZT", "ZW", "ZX" })
            names.add (juce::String ("vorna_large_") + code);

        for (auto* n : { "bassdrum", "toms", "hihat", "tomA", "tomB", "crash", "drumset", "sampler", "turntable", "triangle",
                         "metronome", "strat", "guitar", "guitar2", "ampA", "ampB", "kpa", "acousticguitar",
                         "acousticguitar2", "piano", "piano2", "keys", "singer", "mic", "mic_female", "micuhf", "talkback",
                         "choir", "audience", "FX", "sax", "trombone", "sax2", "flute", "flute2", "string1", "string2",
                         "string3", "box", "surround", "ZS", "ZG", "tape", "device1", "wireless", "faders", "app", "vorna" })
            names.add (juce::String ("inst_") + n);
        // Gives inst_xA to inst_xZ; the loop relies on the letters having consecutive character
        // codes. The next loop adds inst_x1 to inst_x16.
        for (auto c = 'A'; c <= 'Z'; ++c)
            names.add (juce::String ("inst_x") + juce::String::charToString (c));
        for (int i = 1; i <= 16; ++i)
            names.add ("inst_x" + juce::String (i));
        return names;
    }

    // The colours an icon's markup paints with.
    void collectColours (const juce::XmlElement& e, juce::StringArray& colours)
    {
        // Upper case makes "#6f2481" and "#6F2481" one entry. Only these two attributes are read,
        // at each level of the markup, so an icon has to name its colours there to pass the check
        // that the list is not empty.
        for (auto* attribute : { "fill", "stroke" })
            if (e.hasAttribute (attribute))
                colours.addIfNotAlreadyThere (e.getStringAttribute (attribute).toUpperCase());
        for (auto* child : e.getChildIterator())
            collectColours (*child, colours);
    }
}

class SvgIconsTests : public juce::UnitTest
{
public:
    SvgIconsTests() : juce::UnitTest ("Embedded icons", "gui") {}

    void runTest() override
    {
        // Created before anything else, so it covers the colour scheme and the data folder used by
        // the later blocks and outlives them all.
        ScopedHomeFolder home;
        // An empty file selects the default scheme, which the later blocks count on when they
        // expect white as the off text colour.
        loadColourSchemeFile ({});

        beginTest ("every icon the interface names is embedded, drawn only in the design colours");
        {
            const auto names = requiredIconNames();
            // The sum is 115, with one term for each group in the order of the list. It catches a
            // name lost from the list, which the loop below could not notice.
            expectEquals (names.size(), 19 + 6 + 48 + 26 + 16);

            for (auto& name : names)
            {
                int size = 0;
                const auto* data = getEmbeddedAsset ((name + "_svg").toRawUTF8(), size);
                expect (data != nullptr && size > 0, name);
                // A failed expect is recorded but does not leave the test, so the null pointer
                // must be skipped here before it is parsed.
                if (data == nullptr)
                    continue;

                const auto xml = juce::parseXML (juce::String::fromUTF8 (data, size));
                expect (xml != nullptr && juce::Drawable::createFromSVG (*xml) != nullptr, name);

                juce::StringArray colours;
                if (xml != nullptr)
                    collectColours (*xml, colours);
                // A fill of "none" paints nothing and is no colour. The collector has already put
                // it in upper case.
                colours.removeString ("NONE");
                for (auto& c : colours)
                    expect (c == "#702482" || c == "#6F2481" || c == "#FFFFFF", name + " paints in " + c);
                expect (! colours.isEmpty(), name);
            }
        }

        beginTest ("the loader finds every one of them, never the placeholder");
        {
            TestElement element;
            // An unknown name yields the placeholder, and its rendering is the reference that each
            // real icon must differ from.
            const auto placeholder = render (*OscGUIElement::getSvgIcon ("vorna_not_an_icon", true));
            // Loops over the size of the first image only. That is enough because both come from
            // render with its default size of 70.
            auto same = [] (const juce::Image& a, const juce::Image& b)
            {
                for (int y = 0; y < a.getHeight(); ++y)
                    for (int x = 0; x < a.getWidth(); ++x)
                        if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                            return false;
                return true;
            };

            const auto names = requiredIconNames();
            constexpr int cell = 48, columns = 16;
            // The number of rows is rounded up: 115 names give (115 + 15) / 16 = 8 rows, so the
            // sheet is 768 by 384 pixels.
            juce::Image sheet (juce::Image::ARGB, cell * columns, cell * ((names.size() + columns - 1) / columns), true);
            juce::Graphics g (sheet);

            for (int i = 0; i < names.size(); ++i)
            {
                auto* icon = OscGUIElement::getSvgIcon (names[i], true);
                expect (icon != nullptr && ! same (render (*icon), placeholder), names[i]);
                // Icon 17 lands in column 1, row 1, with its cell at (48, 48). The margin of 4 on
                // each side leaves 40 by 40 pixels for the drawing.
                icon->drawWithin (g, juce::Rectangle<int> ((i % columns) * cell, (i / columns) * cell, cell, cell).reduced (4).toFloat(),
                                  juce::RectanglePlacement::centred, 1.0f);
            }

            SnapshotFolder snapshots;
            expect (snapshots.writeAndReadBack (sheet, "icons").isValid());
        }

        beginTest ("the first element caches the brand icons; the last one's destruction empties the cache");
        {
            // Holds only because the elements of the earlier blocks are already destroyed. An
            // element that outlived its block would keep the cache filled and fail this check.
            expectEquals (SvgIcons::getNumCached(), 0);
            {
                TestElement first;
                expect (SvgIcons::isCached ("VORNA_G") && SvgIcons::isCached ("VORNA_G_on"));
                expectEquals (SvgIcons::getNumCached(), 2);
                {
                    TestElement second;
                    expectEquals (SvgIcons::getNumCached(), 2);
                }
                expectEquals (SvgIcons::getNumCached(), 2, "not while one element lives");
            }
            expectEquals (SvgIcons::getNumCached(), 0);

            // The cache has just been emptied, so this shows that the brand icons are loaded for
            // each new first element and not just once per run.
            TestElement next;
            expect (SvgIcons::isCached ("VORNA_G") && SvgIcons::isCached ("VORNA_G_on"), "loaded again");
            expectEquals (OscGUIElement::getSvgIcon ("VORNA_G", true)->getName(), juce::String ("VORNA_G"));
        }

        beginTest ("one drawable per key; the first request decides the recolouring");
        {
            TestElement element;
            auto* a = OscGUIElement::getSvgIcon ("vorna_flipLR", true);
            // The "_svg" ending is dropped from the key, so both spellings reach one entry. The
            // false flag has no effect here because the drawable was already made by the request
            // above.
            auto* b = OscGUIElement::getSvgIcon ("vorna_flipLR_svg", false);
            expect (a == b);
            expectEquals (a->getName(), juce::String ("vorna_flipLR"));

            // Off icons take the off text colour (white by default): no purple is left.
            const auto image = render (*a);
            // The limit of 50 out of 4900 pixels only asks for a visible solid area, so small
            // differences in edge smoothing do not matter.
            expectGreaterThan (countOpaque (image, juce::Colours::white), 50);
            expectEquals (countOpaque (image, juce::Colour (0xff702482)), 0);
        }

        beginTest ("an on icon without its own asset is a recoloured copy of the off icon");
        {
            {
                // This element lives in its own scope so that the cache is emptied before the next
                // skin is loaded. Otherwise the second half would get the drawable already made
                // with the old colours.
                TestElement element;
                auto* off = OscGUIElement::getSvgIcon ("vorna_edit_icon", true);
                auto* on = OscGUIElement::getSvgIcon ("vorna_edit_icon_on", true);
                expect (on != off);
                expectEquals (on->getName(), juce::String ("vorna_edit_icon_on"));

                const auto onImage = render (*on);
                expectGreaterThan (countOpaque (onImage, getButtonTextOnColour()), 50, "the on colour");
                expectEquals (countOpaque (onImage, juce::Colours::white), 0);
                // Proves that the on icon is a separate copy: recolouring it has not touched the
                // off drawable in the cache.
                expectEquals (countOpaque (render (*off), getButtonTextOnColour()), 0, "the off icon keeps its colour");
            }

            // With an off colour that is not white, the copy keeps it.
            ScopedTempFolder temp;
            const auto skin = temp.get().getChildFile ("Green.VORNAskin");
            // The values are in ARGB order, so the off colour is opaque green and the on colour
            // opaque red. Neither is white, and they cannot be confused in the pixel counts.
            skin.replaceWithText ("<PROPERTIES><VALUE name=\"ButtonTextOffColor\" val=\"FF00FF00\"/>"
                                  "<VALUE name=\"ButtonTextOnColor\" val=\"FFFF0000\"/></PROPERTIES>");
            loadColourSchemeFile (skin);
            {
                TestElement element;
                const auto onImage = render (*OscGUIElement::getSvgIcon ("vorna_edit_icon_on", true));
                // With a white off colour the copy took the on colour, but here it stays green and
                // shows no red. Both results fit a recolouring that replaces white only.
                expectGreaterThan (countOpaque (onImage, juce::Colour (0xff00ff00)), 50);
                expectEquals (countOpaque (onImage, juce::Colour (0xffff0000)), 0);
            }
            // The scheme outlasts this block, and the blocks below expect the default one.
            loadColourSchemeFile ({});
        }

        beginTest ("kiosk images are pictures of any extension in the data folder; broken, missing or SVG ones give the placeholder");
        {
            TestElement element;
            const auto folder = getAppDataFolder();

            juce::Image picture (juce::Image::RGB, 40, 20, true);
            picture.clear (picture.getBounds(), juce::Colours::white);
            {
                juce::FileOutputStream out (folder.getChildFile ("LogoKioskMode.png"));
                juce::PNGImageFormat().writeImageToStream (picture, out);
            }
            folder.getChildFile ("BrokenKioskMode.png").replaceWithText ("\x89PNG\r\n\x1a\n broken");
            folder.getChildFile ("VectorKioskMode.svg").replaceWithText (
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\" fill=\"#702482\"/></svg>");

            // The bounds of this placeholder are the measure for the refused files below.
            auto* placeholder = OscGUIElement::getSvgIcon ("no_such_icon", true);
            const auto placeholderBounds = placeholder->getDrawableBounds();

            auto* logo = OscGUIElement::getSvgIcon ("LogoKioskMode", true);
            expect (dynamic_cast<juce::DrawableImage*> (logo) != nullptr, "the picture");
            expectEquals (logo->getName(), juce::String ("LogoKioskMode"));
            // The picture keeps its own size of 40 by 20 and is not scaled to the 70 by 70 of the
            // placeholder.
            expect (logo->getDrawableBounds().toNearestInt() == juce::Rectangle<int> (0, 0, 40, 20));

            // A purple picture: its purple becomes the theme's purple (the default here).
            juce::Image purple (juce::Image::ARGB, 10, 10, true);
            purple.clear (purple.getBounds(), juce::Colour (0xff702482));
            {
                juce::FileOutputStream out (folder.getChildFile ("PurpleKioskMode.png"));
                juce::PNGImageFormat().writeImageToStream (purple, out);
            }
            auto* purpleIcon = OscGUIElement::getSvgIcon ("PurpleKioskMode", true);
            expect (dynamic_cast<juce::DrawableImage*> (purpleIcon) != nullptr);

            // The SVG file is valid and 10 units wide, so loading it would show up as different
            // bounds. The placeholder takes the requested name in each case, which means the name
            // alone does not tell whether a picture was found.
            for (auto* name : { "BrokenKioskMode", "MissingKioskMode", "VectorKioskMode" })
            {
                auto* d = OscGUIElement::getSvgIcon (name, false);
                expect (d->getDrawableBounds() == placeholderBounds, name);
                expectEquals (d->getName(), juce::String (name));
            }
        }

        beginTest ("an unknown name gives the 70 x 70 placeholder, cached under that name");
        {
            TestElement element;
            // The element has already cached the brand icons, so the count is compared with this
            // start value and not with 0. Two requests under two spellings add a single entry.
            const auto before = SvgIcons::getNumCached();
            auto* a = OscGUIElement::getSvgIcon ("vorna_nothing_like_this", false);
            auto* b = OscGUIElement::getSvgIcon ("vorna_nothing_like_this_svg", true);
            expect (a == b);
            expectEquals (SvgIcons::getNumCached(), before + 1);
            // A range is used because the bounds follow the drawn shapes, which may be narrower
            // than the nominal 70.
            expect (a->getDrawableBounds().getWidth() <= 70.0f && a->getDrawableBounds().getWidth() > 50.0f);

            // Recoloured whatever the flag: white became the off text colour.
            expectGreaterThan (countOpaque (render (*a), getButtonTextOffColour()), 50);
        }

        beginTest ("image readers refuse what they cannot take safely");
        {
            int w = 0, h = 0;
            juce::MemoryBlock png;
            {
                juce::Image picture (juce::Image::RGB, 3, 2, true);
                // The stream replaces the content of the block and trims it to the written length
                // when it is destroyed. Outside these braces getSize is therefore the true size of
                // the PNG.
                juce::MemoryOutputStream out (png, false);
                juce::PNGImageFormat().writeImageToStream (picture, out);
            }
            expect (UntrustedImages::readBitmapSize (png.getData(), png.getSize(), w, h) && w == 3 && h == 2);
            expect (UntrustedImages::createDrawable (png.getData(), png.getSize()) != nullptr);

            // The same picture claiming to be 100000 pixels wide is not decoded.
            auto wide = png;
            // A PNG stores its width in bytes 16 to 19, highest byte first. Byte 16 is already 0,
            // so the four read 0x000186A0, which is 100000. The header's checksum is left as it
            // was, and readBitmapSize still has to report the new width.
            static_cast<juce::uint8*> (wide.getData())[17] = 0x01;
            static_cast<juce::uint8*> (wide.getData())[18] = 0x86;
            static_cast<juce::uint8*> (wide.getData())[19] = 0xa0;
            expect (UntrustedImages::readBitmapSize (wide.getData(), wide.getSize(), w, h) && w == 100000);
            expect (UntrustedImages::createDrawable (wide.getData(), wide.getSize()) == nullptr);

            // A broken PNG on which the framework's reader lets libpng run on after its error.
            juce::MemoryOutputStream broken;
            juce::Base64::convertFromBase64 (broken, "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAGCAYAAAD+Bd/7AAAABHNCSVQICAgIfAhkiAAAAF9JREFUCJmFjTENgEAQBOcuOIFQgASEUK9wDQAAAABJRU5ErkJggg==");
            expect (UntrustedImages::createDrawable (broken.getData(), broken.getDataSize()) == nullptr, "a broken PNG");

            juce::MemoryBlock jpeg;
            {
                juce::Image picture (juce::Image::RGB, 5, 4, true);
                picture.clear (picture.getBounds(), juce::Colours::white);
                juce::MemoryOutputStream out (jpeg, false);
                juce::JPEGImageFormat().writeImageToStream (picture, out);
            }
            // The cast gives access to the decoded image, and the next line takes over the
            // released drawable so that it is deleted at the end of the block.
            auto* decoded = dynamic_cast<juce::DrawableImage*> (UntrustedImages::createDrawable (jpeg.getData(), jpeg.getSize()).release());
            std::unique_ptr<juce::DrawableImage> owned (decoded);
            expect (decoded != nullptr && decoded->getImage().getWidth() == 5 && decoded->getImage().getHeight() == 4, "a JPEG");
            // JPEG is lossy, so even a plain white picture may come back slightly off; hence the
            // tolerance of 3.
            if (decoded != nullptr)
                expect (closeTo (decoded->getImage().getPixelAt (2, 2), juce::Colours::white, 3));

            auto truncatedJpeg = jpeg;
            // Half a file may decode to a partial picture or to nothing, and both are accepted.
            // The result is ignored because the point is that the call returns.
            truncatedJpeg.setSize (jpeg.getSize() / 2);
            juce::ignoreUnused (UntrustedImages::createDrawable (truncatedJpeg.getData(), truncatedJpeg.getSize()));
            auto garbledJpeg = jpeg;
            // Changes every seventh byte from offset 20 on and leaves the start of the file
            // intact, so the data still looks like a JPEG at first. XOR with a value other than 0
            // is certain to alter each byte it touches.
            for (size_t i = 20; i < garbledJpeg.getSize(); i += 7)
                static_cast<juce::uint8*> (garbledJpeg.getData())[i] ^= 0x5a;
            juce::ignoreUnused (UntrustedImages::createDrawable (garbledJpeg.getData(), garbledJpeg.getSize()));

            // SVG from outside is refused whole, even a plain one, and with it the documents that
            // crash the framework's parser (broken path data, huge or scaled geometry).
            for (auto* svg : { "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"9\" height=\"9\"/></svg>",
                               "<svg><path d=\"M1 2 L3 4 V\"/></svg>", "<svg><rect width=\"3e9\" height=\"1\"/></svg>",
                               "<svg><g transform=\"scale(90000)\"><g transform=\"scale(90000)\"><rect width=\"9\" height=\"9\"/></g></g></svg>" })
                expect (UntrustedImages::createDrawable (svg, std::strlen (svg)) == nullptr, svg);

            const char* const refused[] = {
                "GIF89a\x01\x00\x01\x00", "<svg><g><g><g>", "<!DOCTYPE svg [<!ENTITY a \"b\">]><svg/>", "\xff\xd8\xff\xd9", "",
            };
            // The length comes from strlen, which ends at the first zero byte, so the GIF entry is
            // handed over as 7 bytes.
            for (auto* text : refused)
                expect (UntrustedImages::createDrawable (text, std::strlen (text)) == nullptr, juce::String (text).substring (0, 12));
        }
    }
};

// Registers the test with the framework through the base class constructor while the program
// starts; nothing else refers to this object.
static SvgIconsTests svgIconsTests;
