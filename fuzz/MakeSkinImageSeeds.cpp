// Writes a starting corpus for the skin and image fuzzer: skins in the three property-file
// forms, small SVG, PNG and JPEG images.
//
// vorna_make_skin_image_seeds <folder>

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
    // Puts the bytes into the named file as they are, replacing one that already exists.
    void write (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& data)
    {
        folder.getChildFile (name).replaceWithData (data.getData(), data.getSize());
    }

    // Builds the body first and then puts a four-byte tag in front of it. The tag itself is never
    // compressed, so a reader can tell from it whether the rest must be unzipped.
    juce::MemoryBlock binarySkin (bool compressed)
    {
        juce::MemoryBlock body;
        {
            // The inner scope ends the stream before the body is used: a MemoryOutputStream
            // reserves more than it has written and trims the block to the real size when
            // destroyed.
            juce::MemoryOutputStream out (body, false);
            // The count is of name and value pairs, not of strings: the six strings below make 3.
            out.writeInt (3);
            for (auto* pair : { "TextColor", "ff112233", "Contrast", "on", "cornerSize", "0.2" })
                out.writeString (pair);
        }

        juce::MemoryBlock file;
        juce::MemoryOutputStream out (file, false);
        out.write (compressed ? "CPRP" : "PROP", 4);
        if (compressed)
        {
            // The compressor writes its last data when it is destroyed at the end of this block,
            // so it must be gone before the outer stream is flushed.
            juce::GZIPCompressorOutputStream zipped (out, 9);
            zipped.write (body.getData(), body.getSize());
        }
        else
        {
            out.write (body.getData(), body.getSize());
        }
        // The stream is still alive at the return, so the flush is what trims the block to the
        // bytes written; otherwise spare capacity could end up in the file.
        out.flush();
        return file;
    }

    // Draws a small ellipse on a transparent 8 by 6 picture and encodes it with the format the
    // caller passes, so the PNG and JPEG seeds start from the same pixels.
    juce::MemoryBlock image (juce::ImageFileFormat& format)
    {
        juce::Image picture (juce::Image::ARGB, 8, 6, true);
        juce::Graphics g (picture);
        g.setColour (juce::Colour (0xff702482));
        g.fillEllipse (1.0f, 1.0f, 6.0f, 4.0f);

        juce::MemoryBlock data;
        juce::MemoryOutputStream out (data, false);
        format.writeImageToStream (picture, out);
        // Trims the block before it is returned, as in binarySkin.
        out.flush();
        return data;
    }
}

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: vorna_make_skin_image_seeds <folder>" << std::endl;
        return 2;
    }

    // The path goes to juce::File as given, which expects an absolute one.
    const juce::File folder (argv[1]);
    folder.createDirectory();

    // The XML form uses two of the names in the binary skins, with different values.
    const juce::String xmlSkin ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PROPERTIES>\r\n"
                                "  <VALUE name=\"TextColor\" val=\"ffeeeeee\"/>\r\n  <VALUE name=\"Contrast\" val=\"off\"/>\r\n"
                                "</PROPERTIES>\r\n");
    // The size leaves out the terminating null, so the file ends with the last line break.
    write (folder, "skin.xml", juce::MemoryBlock (xmlSkin.toRawUTF8(), xmlSkin.getNumBytesAsUTF8()));
    write (folder, "skin.prop", binarySkin (false));
    write (folder, "skin.cprp", binarySkin (true));

    // One drawing brings together a rotated group, basic shapes, a path with line, quadratic and
    // cubic segments, a gradient and text, so that mutations start from many kinds of element.
    const juce::String svg ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"70\" height=\"70\" viewBox=\"0 0 70 70\">"
                            "<g transform=\"rotate(10 35 35)\"><circle cx=\"35\" cy=\"35\" r=\"30\" fill=\"none\" stroke=\"#702482\"/>"
                            "<path d=\"M19 19 L35 49 Q40 40 51 19 C1 2 3 4 5 6 Z\" fill=\"#FFFFFF\" fill-rule=\"evenodd\"/>"
                            "<rect x=\"1\" y=\"2\" width=\"3\" height=\"4\" rx=\"1\"/><ellipse cx=\"5\" cy=\"5\" rx=\"2\" ry=\"1\"/></g>"
                            "<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#FFFFFF\"/></linearGradient>"
                            "<text x=\"3\" y=\"60\" font-size=\"9\">Kiosk</text></svg>");
    write (folder, "image.svg", juce::MemoryBlock (svg.toRawUTF8(), svg.getNumBytesAsUTF8()));

    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    write (folder, "image.png", image (png));
    write (folder, "image.jpg", image (jpeg));
    return 0;
}
