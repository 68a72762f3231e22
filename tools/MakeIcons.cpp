// Makes the icons that are not drawn by hand, into a folder of the build:
//  - pictograms adapted from the bootstrap-icons set (its fills rewritten to white, the
//    design colour that the icon loader recolours), listed in a map file of
//    "our-name set-name [badge]" lines (a badge text is drawn over the lower right
//    corner, from the font below);
//  - the letter and number icons "inst_xA".."inst_xZ", "inst_x1".."inst_x16", the model
//    badges "inst_" + each serial prefix (ZS, ZG, ZX, ZW, ZT, ZJ, ZY, ZQ) and
//    "vorna_large_<code>", from the glyph outlines of a font file.
//
// vorna_make_icons <output folder> <bootstrap svg folder> <map file> <font file>

#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
    const char* const purple = "#702482";
    const char* const white = "#FFFFFF";

    juce::String number (float v)
    {
        return juce::String (v, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }

    // The path as SVG path data.
    juce::String toSvgPathData (const juce::Path& path)
    {
        juce::String d;
        juce::Path::Iterator i (path);

        while (i.next())
        {
            switch (i.elementType)
            {
                case juce::Path::Iterator::startNewSubPath: d << "M" << number (i.x1) << " " << number (i.y1); break;
                case juce::Path::Iterator::lineTo:          d << "L" << number (i.x1) << " " << number (i.y1); break;
                case juce::Path::Iterator::quadraticTo:
                    d << "Q" << number (i.x1) << " " << number (i.y1) << " " << number (i.x2) << " " << number (i.y2);
                    break;
                case juce::Path::Iterator::cubicTo:
                    d << "C" << number (i.x1) << " " << number (i.y1) << " " << number (i.x2) << " " << number (i.y2)
                      << " " << number (i.x3) << " " << number (i.y3);
                    break;
                case juce::Path::Iterator::closePath: d << "Z"; break;
                default: break;
            }
        }

        return d;
    }

    juce::Path textOutline (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                              juce::Justification::centred, 1, 0.6f);
        juce::Path path;
        glyphs.createPath (path);
        return path;
    }

    bool write (const juce::File& folder, const juce::String& name, const juce::String& svg)
    {
        const auto file = folder.getChildFile (name + ".svg");
        if (file.replaceWithText (svg, false, false, "\n"))
            return true;

        std::cerr << "cannot write " << file.getFullPathName() << std::endl;
        return false;
    }

    // A rounded square outlined in purple with the text in white, as big as fits; both
    // take the text colour when recoloured, so the ground stays transparent.
    juce::String makeLetterIcon (const juce::Font& font, const juce::String& text, int width)
    {
        const auto w = (float) width;
        const auto outline = textOutline (font.withHeight (48.0f), text, { 6.0f, 8.0f, w - 12.0f, 54.0f });

        return juce::String ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"") + juce::String (width)
             + "\" height=\"70\" viewBox=\"0 0 " + juce::String (width) + " 70\">\n"
             + "<rect x=\"2\" y=\"2\" width=\"" + number (w - 4.0f) + "\" height=\"66\" rx=\"10\" fill=\"none\" stroke=\""
             + purple + "\" stroke-width=\"4\"/>\n"
             + "<path d=\"" + toSvgPathData (outline) + "\" fill=\"" + white + "\"/>\n</svg>\n";
    }

    // The set's SVG with its current-colour fill made white and its size that of our icons.
    juce::String adaptBootstrapIcon (const juce::String& svg)
    {
        auto text = svg.replace ("fill=\"currentColor\"", juce::String ("fill=\"") + white + "\"");
        text = text.replace ("width=\"16\" height=\"16\"", "width=\"70\" height=\"70\"");

        const auto classStart = text.indexOf (" class=\"");
        if (classStart > 0)
        {
            const auto classEnd = text.indexOf (classStart + 8, "\"");
            if (classEnd > classStart)
                text = text.substring (0, classStart) + text.substring (classEnd + 1);
        }

        return text;
    }

    // The pictogram shrunk to the upper left and the badge text in the lower right corner,
    // in the set's 16-unit coordinates.
    juce::String addBadge (const juce::String& svg, const juce::Font& font, const juce::String& badge)
    {
        const auto bodyStart = svg.indexOf (">") + 1;
        const auto bodyEnd = svg.lastIndexOf ("</svg>");
        if (bodyStart <= 0 || bodyEnd < bodyStart)
            return svg;

        const auto outline = textOutline (font.withHeight (9.0f), badge, { 6.0f, 9.0f, 10.0f, 7.0f });
        return svg.substring (0, bodyStart) + "<g transform=\"scale(0.7)\">" + svg.substring (bodyStart, bodyEnd)
             + "</g><path d=\"" + toSvgPathData (outline) + "\" fill=\"" + white + "\"/>" + svg.substring (bodyEnd);
    }
}

int main (int argc, char* argv[])
{
    if (argc != 5)
    {
        std::cerr << "usage: vorna_make_icons <output folder> <bootstrap svg folder> <map file> <font file>" << std::endl;
        return 2;
    }

    const juce::File out (argv[1]), bootstrap (argv[2]), map (argv[3]), fontFile (argv[4]);
    out.createDirectory();
    bool ok = true;

    juce::MemoryBlock fontData;
    if (! fontFile.loadFileAsData (fontData))
    {
        std::cerr << "cannot read " << fontFile.getFullPathName() << std::endl;
        return 1;
    }

    const auto typeface = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());
    if (typeface == nullptr)
    {
        std::cerr << "not a font: " << fontFile.getFullPathName() << std::endl;
        return 1;
    }

    const juce::Font font (typeface);

    juce::StringArray lines;
    map.readLines (lines);
    for (auto line : lines)
    {
        line = line.trim();
        if (line.isEmpty() || line.startsWith ("#"))
            continue;

        const auto ours = line.upToFirstOccurrenceOf (" ", false, false);
        const auto rest = line.fromFirstOccurrenceOf (" ", false, false).trim();
        const auto theirs = rest.upToFirstOccurrenceOf (" ", false, false);
        const auto badge = rest.fromFirstOccurrenceOf (" ", false, false).trim();
        const auto source = bootstrap.getChildFile (theirs + ".svg");

        if (! source.existsAsFile())
        {
            std::cerr << "missing " << source.getFullPathName() << std::endl;
            ok = false;
            continue;
        }

        auto icon = adaptBootstrapIcon (source.loadFileAsString());
        if (badge.isNotEmpty())
            icon = addBadge (icon, font, badge);
        ok = write (out, ours, icon) && ok;
    }


    for (auto c = 'A'; c <= 'Z'; ++c)
        ok = write (out, juce::String ("inst_x") + juce::String::charToString (c), makeLetterIcon (font, juce::String::charToString (c), 70)) && ok;

    for (int n = 1; n <= 16; ++n)
        ok = write (out, "inst_x" + juce::String (n), makeLetterIcon (font, juce::String (n), 70)) && ok;

    for (auto* code : { "ZS", "ZG", "ZX", "ZW", "ZT", "ZJ", "ZY", "ZQ" })
        ok = write (out, juce::String ("inst_") + code, makeLetterIcon (font, code, 70)) && ok;

    for (auto* code : { "ZG", "ZS", "ZTx", "ZT", "ZW", "ZX" })
        ok = write (out, juce::String ("vorna_large_") + code, makeLetterIcon (font, code, 140)) && ok;

    return ok ? 0 : 1;
}
