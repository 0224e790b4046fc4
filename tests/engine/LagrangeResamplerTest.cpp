#include "LagrangeResampler.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

// The trackers' results must stay bit for bit what JUCE's interpolator gives,
// call after call with the state carried on: ratios from below one to
// hundreds, windows that run short (silence after them), and lengths that
// leave the history at every write index.
TEST (LagrangeResampler, EveryOutputIsBitForBitJucesOwn)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    std::uniform_real_distribution<double> logRatio (std::log (0.3), std::log (400.0));
    std::uniform_int_distribution<int> outputs (1, 700);

    juce::LagrangeInterpolator juces;
    LagrangeResampler ours;
    std::vector<float> input, expected, got;
    long compared = 0;

    for (int call = 0; call < 3000; ++call)
    {
        // Now and then a fresh start, as after a change of sample rate.
        if (call % 500 == 0)
        {
            juces.reset();
            ours.reset();
        }

        const auto ratio = std::exp (logRatio (random));
        const auto m = outputs (random);
        const auto needed = (int) std::ceil (ratio * m) + 2;

        // Mostly the whole window; sometimes a little less, so that silence follows.
        const auto available = call % 7 == 0 ? std::max (1, needed - 1 - (int) (random() % 50)) : needed;

        input.resize ((size_t) available);

        for (auto& x : input)
            x = sample (random);

        expected.assign ((size_t) m, 0.0f);
        got.assign ((size_t) m, 1.0f);

        const auto usedByJuce = juces.process (ratio, input.data(), expected.data(), m, available, 0);
        const auto usedByOurs = ours.process (ratio, input.data(), got.data(), m, available);

        ASSERT_EQ (usedByOurs, usedByJuce) << "call " << call;
        ASSERT_EQ (std::memcmp (got.data(), expected.data(), sizeof (float) * (size_t) m), 0)
            << "call " << call << ", ratio " << ratio << ", " << m << " outputs, " << available << " available";
        compared += m;
    }

    EXPECT_GT (compared, 500000);
}
