// Writes small valid DAFF data sets of every content type and quantisation into a folder,
// as the starting corpus of the reader's fuzz target.

#include "engine/DAFFWriter.h"

#include <cstdio>
#include <string>

// Builds one synthetic data set for each pass of two nested loops, fills every record with a
// repeating pattern and hands the set to DAFFWriter, which turns it into bytes and then a file.
// Content type 0 goes through three quantisations and types 1 to 4 through one, so a full run
// leaves seven files. The first failed write ends the run with 1, and files already written stay.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }

    const std::string folder = argv[1];
    int written = 0;

    for (int contentType = 0; contentType <= 4; ++contentType)
    {
        for (int quantisation = 0; quantisation <= (contentType == 0 ? 2 : 0); ++quantisation)
        {
            DAFFWriter::DataSet ds;
            ds.contentType = contentType;
            // Types other than 0 always carry quantisation 2, although the loop variable, and so
            // the file name, says 0: type 3 is written to seed-3-0.daff.
            ds.quantisation = contentType == 0 ? quantisation : 2;
            ds.numChannels = 2;
            ds.elementsPerRecord = 8;
            ds.alphaPoints = 4;
            ds.alphaStart = 0.0f;
            ds.alphaEnd = contentType == 1 ? 0.0f : 270.0f;
            ds.betaPoints = 3;
            ds.betaStart = contentType == 2 ? 0.0f : 10.0f;
            ds.betaEnd = 180.0f;
            ds.yaw = contentType == 3 ? 30.0f : 0.0f;
            ds.maxEffectiveLength = 8;
            ds.frequencies = { 100.0f, 1000.0f, 10000.0f };
            ds.numDftCoefficients = 5;
            ds.transformSize = 8;

            // The number of records must match the grid. A beta start of 0 gives its first ring a
            // single record, so type 2 has 1 + 2 * 4 = 9; the others have 3 * 4 = 12.
            const int records = ds.betaStart == 0.0f ? 1 + (ds.betaPoints - 1) * ds.alphaPoints : ds.betaPoints * ds.alphaPoints;
            // The 10 values of type 4 are two for each of the 5 DFT coefficients.
            const size_t values = contentType == 0 ? 6 : (contentType == 3 ? 6 : (contentType == 4 ? 10 : 3));

            for (int r = 0; r < records; ++r)
            {
                std::vector<DAFFWriter::ChannelData> channels (2);
                for (auto& ch : channels)
                {
                    // At most 2 leading zeros plus the 6 values of type 0 just fill the 8 elements
                    // of a record.
                    ch.leadingZeros = contentType == 0 ? r % 3 : 0;
                    ch.scale = 0.5f;
                    for (size_t i = 0; i < values; ++i)
                        ch.values.push_back ((float) ((r + (int) i) % 7) / 7.0f - 0.4f);
                }
                ds.records.push_back (channels);
            }

            const auto path = folder + "/seed-" + std::to_string (contentType) + "-" + std::to_string (quantisation) + ".daff";
            if (! DAFFWriter::writeFile (DAFFWriter::write (ds), path))
            {
                std::fprintf (stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
            ++written;
        }
    }

    std::printf ("%d seeds written to %s\n", written, folder.c_str());
    return 0;
}
