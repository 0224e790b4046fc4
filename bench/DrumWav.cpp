// Writes the benchmarks' drum pattern as a 16-bit PCM stereo WAV file:
//   ostra_drum_wav <output.wav> <seconds> [sampleRate=44100] [bpm=126]
// The bytes depend only on the arguments.

#include "DrumPattern.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{
    // Writes the low byte first, as the WAV format stores every number little-endian.
    void put16 (std::ostream& out, std::uint16_t v)
    {
        const char bytes[] = { (char) (v & 0xff), (char) (v >> 8) };
        out.write (bytes, 2);
    }

    void put32 (std::ostream& out, std::uint32_t v)
    {
        const char bytes[] = { (char) (v & 0xff), (char) ((v >> 8) & 0xff), (char) ((v >> 16) & 0xff), (char) (v >> 24) };
        out.write (bytes, 4);
    }

    std::int16_t toPcm (float x)
    {
        // Clamps to [-1, 1] before scaling, so -1 gives -32767 and the 16-bit range never
        // overflows; lrint rounds to the nearest step.
        const auto clipped = std::min (1.0f, std::max (-1.0f, x));
        return (std::int16_t) std::lrint (clipped * 32767.0f);
    }
}

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: " << argv[0] << " <output.wav> <seconds> [sampleRate=44100] [bpm=126]\n";
        return 2;
    }

    const auto seconds = std::atof (argv[2]);
    const auto rate = argc > 3 ? std::atoi (argv[3]) : 44100;
    const auto bpm = argc > 4 ? std::atof (argv[4]) : 126.0;
    // Each frame is two 16-bit samples, 4 bytes: 2.5 s at 44100 Hz gives 110250 frames and 441000
    // data bytes.
    const auto numFrames = (std::uint64_t) std::llround (seconds * rate);
    const auto dataBytes = numFrames * 4;

    // Text that is not a number reads as 0 and is refused here; the RIFF size field (36 plus the
    // data) must still fit in 32 bits.
    if (seconds <= 0.0 || rate <= 0 || bpm <= 0.0 || dataBytes > 0xffffffffull - 36)
    {
        std::cerr << "bad duration, rate or tempo\n";
        return 2;
    }

    std::ofstream out (argv[1], std::ios::binary);

    out.write ("RIFF", 4);
    // The RIFF size counts everything after its own 8-byte header: "WAVE" (4), the fmt chunk (24)
    // and the data header (8) make 36.
    put32 (out, (std::uint32_t) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    put32 (out, 16);
    put16 (out, 1); // PCM
    put16 (out, 2);
    put32 (out, (std::uint32_t) rate);
    // Bytes per second: the rate times 4 bytes a frame, 176400 at 44100 Hz.
    put32 (out, (std::uint32_t) rate * 4);
    put16 (out, 4);
    put16 (out, 16);
    out.write ("data", 4);
    put32 (out, (std::uint32_t) dataBytes);

    DrumPattern drums ((double) rate, bpm);
    std::vector<char> chunk;
    chunk.reserve (4096 * 4);

    for (std::uint64_t done = 0; done < numFrames;)
    {
        chunk.clear();
        // Frames go out in chunks of up to 4096, the last one shorter.
        const auto n = std::min<std::uint64_t> (4096, numFrames - done);

        for (std::uint64_t i = 0; i < n; ++i)
        {
            float l, r;
            drums.next (l, r);

            for (const auto s : { toPcm (l), toPcm (r) })
            {
                // The cast keeps the two's-complement bits, so a negative sample is stored
                // correctly.
                const auto u = (std::uint16_t) s;
                chunk.push_back ((char) (u & 0xff));
                chunk.push_back ((char) (u >> 8));
            }
        }

        out.write (chunk.data(), (std::streamsize) chunk.size());
        done += n;
    }

    out.close();

    // A file that failed to open or to write leaves the stream failed, which is reported only
    // here, after close.
    if (! out)
    {
        std::cerr << "could not write " << argv[1] << "\n";
        return 1;
    }

    return 0;
}
