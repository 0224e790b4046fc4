#include "PulseAnalyser.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double priorCentreBpm = 120.0; // Ellis (2007): the tempo listeners tap most often
    constexpr double priorOctaves = 1.0;     // width of the log-normal preference
    constexpr int combMultiples = 4;
    constexpr double tauStep = 0.25; // frames between tried periods
    // Eight beats, two bars of 4/4, weighted alike: a shorter or recency-weighted
    // train changes its mind with the position in the bar (a syncopated kick
    // late in the bar pulls it towards the off-beat).
    constexpr int phaseBeats = 8;
    constexpr int alignFrames = 2;     // +-20 ms around a predicted beat
    constexpr double clearOnset = 3.0; // a clear onset: over three times the window's mean
    constexpr double nearlyAll = 0.8;  // four beats in five
    constexpr double shareHysteresis = 0.1;
    constexpr double levelHysteresis = 1.15;
    constexpr double backbeatContrast = 1.5; // one train of a band over the other, to count
    constexpr double sameLevel = 0.04;

    // A level and those related to it by 2:1, 3:2 and 4:3, as periods over its own.
    constexpr double relatedLevels[] = { 0.5, 2.0 / 3.0, 0.75, 1.0, 4.0 / 3.0, 1.5, 2.0 };

    double kickAndSnare (const OnsetStrength& onsets, int back) noexcept
    {
        return 3.0 * onsets.strength (0, back) + onsets.strength (1, back);
    }

    // The largest of strength (i) within 20 ms of frame `back`, among the
    // window's n frames.
    template <typename Strength>
    double strongestNear (Strength&& strength, double back, int n) noexcept
    {
        auto strongest = 0.0;
        const auto centre = (int) std::lround (back);

        for (int i = std::max (0, centre - alignFrames); i <= std::min (n - 1, centre + alignFrames); ++i)
            strongest = std::max (strongest, strength (i));

        return strongest;
    }

    double interpolate (const std::vector<double>& v, double x) noexcept
    {
        const auto i = (int) x;
        const auto f = x - i;

        if (i + 1 >= (int) v.size())
            return v.back();

        return v[(size_t) i] * (1.0 - f) + v[(size_t) i + 1] * f;
    }

    // Unbiased: each lag's sum over the pairs it has.
    void autocorrelate (const std::vector<double>& x, int n, int maxLag, std::vector<double>& out)
    {
        out.assign ((size_t) maxLag + 1, 0.0);

        for (int lag = 0; lag <= maxLag; ++lag)
        {
            auto sum = 0.0;

            for (int i = 0; i + lag < n; ++i)
                sum += x[(size_t) i] * x[(size_t) (i + lag)];

            out[(size_t) lag] = sum / (n - lag);
        }
    }

    double parabolicOffset (double y1, double y2, double y3) noexcept
    {
        const auto curvature = y1 - 2.0 * y2 + y3;
        return curvature < 0.0 ? 0.5 * (y1 - y3) / curvature : 0.0;
    }
}

PulseAnalyser::PulseAnalyser()
{
    const auto frames = (size_t) (windowSeconds * OnsetStrength::frameRate) + 1;
    signal.reserve (frames);
    acf.reserve (frames);
    combScores.reserve (2048);
    bandSignal.reserve (frames);

    for (auto& a : bandAcfs)
        a.reserve (frames);
}

float PulseAnalyser::phaseStrength (const OnsetStrength& onsets, int back) noexcept
{
    return 3.0f * onsets.strength (0, back) + onsets.strength (1, back) + 0.25f * onsets.strength (2, back);
}

double PulseAnalyser::phaseStrengthAt (const OnsetStrength& onsets, double back) const noexcept
{
    const auto last = onsets.getNumFrames() - 1;

    if (back < 0.0 || back > (double) last)
        return 0.0;

    const auto i = (int) back;
    const auto f = back - i;
    const auto a = (double) phaseStrength (onsets, i);
    const auto b = i + 1 <= last ? (double) phaseStrength (onsets, i + 1) : 0.0;
    return a * (1.0 - f) + b * f;
}

void PulseAnalyser::reset() noexcept
{
    previousPeriod = 0.0;
}

PulseAnalyser::Estimate PulseAnalyser::analyse (const OnsetStrength& onsets, double minBpm, double maxBpm,
                                                int beatsPerBar, double seconds, double preferredBpm)
{
    Estimate result;
    const auto rate = onsets.getSampleRate();
    const auto hop = onsets.getHopSamples();
    const auto framesPerSecond = rate > 0.0 && hop > 0 ? rate / hop : OnsetStrength::frameRate;
    const auto n = std::min (onsets.getSoundFrames(), (int) (std::min (seconds, windowSeconds) * framesPerSecond));

    if (n < (int) (std::min (seconds, minimumSeconds) * framesPerSecond) || ! (minBpm > 0.0) || ! (maxBpm > minBpm))
        return result;

    // Oldest first, mean removed.
    signal.resize ((size_t) n);
    auto mean = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const auto back = n - 1 - i;
        signal[(size_t) i] = (double) onsets.strength (0, back) + onsets.strength (1, back) + 0.25 * onsets.strength (2, back);
        mean += signal[(size_t) i];
    }

    mean /= n;

    for (auto& x : signal)
        x -= mean;

    const auto tauMin = 60.0 * framesPerSecond / maxBpm;
    const auto tauMax = 60.0 * framesPerSecond / minBpm;
    const auto maxLag = std::min (n - 1, (int) std::ceil (combMultiples * tauMax) + 1);

    if (tauMin < 2.0 || tauMax + 1.0 >= maxLag)
        return result;

    autocorrelate (signal, n, maxLag, acf);

    if (! (acf[0] > 1.0e-12))
        return result;

    for (auto& a : acf)
        a /= acf[0];

    combScores.clear();
    auto best = -1.0e300;
    int bestIndex = 0;
    auto combSum = 0.0;

    const auto combAt = [&] (double tau) {
        auto comb = 0.0;
        int used = 0;

        for (int p = 1; p <= combMultiples && p * tau <= (double) maxLag; ++p, ++used)
            comb += interpolate (acf, p * tau);

        return comb / std::max (1, used);
    };

    for (auto tau = tauMin; tau <= tauMax; tau += tauStep)
    {
        const auto octaves = std::log2 (tau / (60.0 * framesPerSecond / priorCentreBpm));
        const auto score = combAt (tau) * std::exp (-0.5 * octaves * octaves / (priorOctaves * priorOctaves));

        if (score > best)
        {
            best = score;
            bestIndex = (int) combScores.size();
        }

        combSum += std::max (0.0, score);
        combScores.push_back (score);
    }

    // A peak at an end of the range is the slope of one outside it.
    if (combScores.empty() || ! (best > 0.0) || bestIndex == 0 || bestIndex + 1 == (int) combScores.size())
        return result;

    auto offset = 0.0;

    if (bestIndex > 0 && bestIndex + 1 < (int) combScores.size())
        offset = parabolicOffset (combScores[(size_t) bestIndex - 1], combScores[(size_t) bestIndex],
                                  combScores[(size_t) bestIndex + 1]);

    const auto combTau = tauMin + (bestIndex + offset) * tauStep;
    result.periodicity = best / std::max (1.0e-12, combSum / (double) combScores.size());

    computeBandAcfs (onsets, n, maxLag);
    const auto group = beatsPerBar == 3 ? 3 : 2;
    auto standing = 0.0;
    auto tau = chooseLevel (onsets, n, combTau, tauMin, tauMax, framesPerSecond, group, standing);

    // Continuity: the level nearest the tempo heard before, moved to its own peak.
    if (preferredBpm > 0.0)
    {
        const auto preferred = 60.0 * framesPerSecond / preferredBpm;
        auto nearest = tau;

        for (const auto r : relatedLevels)
        {
            const auto centre = tau * r;

            if (centre >= tauMin && centre <= tauMax
                && std::abs (std::log (centre / preferred)) < std::abs (std::log (nearest / preferred)))
                nearest = centre;
        }

        if (nearest != tau)
            levelScore (nearest, framesPerSecond, group, tau);
    }
    scoreRivals (result, tau, standing, tauMin, tauMax, framesPerSecond, group, maxLag);
    previousPeriod = tau;
    result.tempoBpm = 60.0 * framesPerSecond / tau;

    // Phase: the offset, in frames back from the newest, of the strongest beat train.
    const auto beats = phaseBeats;
    const auto steps = (int) std::ceil (tau);
    auto bestPhase = 0;
    auto bestTrain = -1.0;
    combScores.resize ((size_t) steps + 1); // reused: the train's strength per offset

    for (int phi = 0; phi <= steps; ++phi)
    {
        auto train = 0.0;

        for (int k = 0; k < beats; ++k)
            train += phaseStrengthAt (onsets, phi + k * tau);

        combScores[(size_t) phi] = train;

        if (phi < steps && train > bestTrain)
        {
            bestTrain = train;
            bestPhase = phi;
        }
    }

    auto phase = (double) bestPhase;

    if (bestPhase > 0)
        phase += parabolicOffset (combScores[(size_t) bestPhase - 1], combScores[(size_t) bestPhase],
                                  combScores[(size_t) bestPhase + 1]);

    auto offTrain = 0.0;

    for (int k = 0; k < beats; ++k)
        offTrain += phaseStrengthAt (onsets, phase + (k + 0.5) * tau);

    result.phaseContrast = bestTrain / std::max (1.0e-12, offTrain);

    // A frame's strength is the rise into it; the rise is centred half a frame in.
    result.secondsSinceBeat = (onsets.getPendingSamples() + (phase + 0.5) * hop) / rate;
    result.valid = bestTrain > 0.0;
    return result;
}

void PulseAnalyser::computeBandAcfs (const OnsetStrength& onsets, int n, int maxLag)
{
    for (size_t b = 0; b < bandAcfs.size(); ++b)
    {
        auto& x = bandSignal;
        x.resize ((size_t) n);
        auto mean = 0.0;

        for (int i = 0; i < n; ++i)
        {
            x[(size_t) i] = (double) onsets.strength ((int) b, n - 1 - i);
            mean += x[(size_t) i];
        }

        mean /= n;

        for (auto& v : x)
            v -= mean;

        auto& a = bandAcfs[b];
        autocorrelate (x, n, maxLag, a);
        const auto zero = a[0];

        for (auto& v : a)
            v = zero > 1.0e-12 ? v / zero : 0.0;
    }
}

double PulseAnalyser::metricalScore (double tau, double framesPerSecond, int group) const noexcept
{
    // Per band, the beat's periodicity and that of the groups the bar makes of
    // it: pairs and fours (half bars and bars of 4/4) or threes and sixes
    // (bars and pairs of bars of 3/4). Per band, because each instrument keeps
    // its own pattern: the snare's backbeat repeats every second beat, and a
    // level that does not divide its period (two thirds of the beat) misses it
    // however regular the kick is. The bar's length is the operator's
    // setting: allowing either would let a 4/4 beat's three-halves pass as a
    // waltz.
    auto total = 0.0;

    for (size_t b = 0; b < bandAcfs.size(); ++b)
    {
        const auto& a = bandAcfs[b];
        const auto at = [&] (double lag) { return lag + 1.0 < (double) a.size() ? interpolate (a, lag) : -2.0; };
        const auto groups = [&] (double m1, double m2) {
            const auto x = at (m1 * tau), y = at (m2 * tau);

            if (x < -1.5)
                return -2.0;

            return y < -1.5 ? x : 0.5 * (x + y);
        };

        const auto grouped = groups ((double) group, 2.0 * group);
        total += 0.5 * (std::max (0.0, at (tau)) + std::max (0.0, grouped));
    }

    const auto octaves = std::log2 (tau / (60.0 * framesPerSecond / priorCentreBpm));
    return std::exp (-0.5 * octaves * octaves / (priorOctaves * priorOctaves)) * total / (double) bandAcfs.size();
}

double PulseAnalyser::clearBeatShare (const OnsetStrength& onsets, int n, double tau) const noexcept
{
    // The kick, the bass and the snare (not the hats, which mark every
    // subdivision): at the train's best phase, the share of its beats that
    // carry an onset well above the window's mean.
    auto mean = 0.0;

    for (int i = 0; i < n; ++i)
        mean += kickAndSnare (onsets, i);

    mean /= n;

    if (! (mean > 0.0))
        return 0.0;

    const auto peakNear = [&] (double back) {
        return strongestNear ([&] (int i) { return kickAndSnare (onsets, i); }, back, n);
    };

    auto bestSum = -1.0, bestShare = 0.0;

    for (int phi = 0; phi < (int) std::ceil (tau); ++phi)
    {
        auto sum = 0.0;
        int beats = 0, clear = 0;

        for (auto back = (double) phi; back < (double) (n - alignFrames); back += tau, ++beats)
        {
            const auto v = peakNear (back);
            sum += v;
            clear += v > clearOnset * mean ? 1 : 0;
        }

        if (beats > 0 && sum > bestSum)
        {
            bestSum = sum;
            bestShare = (double) clear / beats;
        }
    }

    return bestShare;
}

bool PulseAnalyser::snareBetweenBeats (const OnsetStrength& onsets, int n, double tau) const noexcept
{
    // A band's mean, over the window, of its strongest onset within 20 ms of
    // each beat of a train starting `first` frames back.
    const auto train = [&] (int band, double first) {
        auto sum = 0.0;
        int beats = 0;

        for (auto back = first; back < (double) (n - alignFrames); back += tau, ++beats)
            sum += strongestNear ([&] (int i) { return (double) onsets.strength (band, i); }, back, n);

        return beats > 0 ? sum / beats : 0.0;
    };

    auto bestPhase = 0.0, bestKick = -1.0;

    for (int phi = 0; phi < (int) std::ceil (tau); ++phi)
    {
        const auto kick = train (0, (double) phi);

        if (kick > bestKick)
        {
            bestKick = kick;
            bestPhase = (double) phi;
        }
    }

    const auto between = bestPhase + 0.5 * tau < tau ? bestPhase + 0.5 * tau : bestPhase - 0.5 * tau;

    // Only where the kick and the bass mark these beats clearly more than
    // the points between them.
    return bestKick > backbeatContrast * train (0, between)
           && train (1, between) > backbeatContrast * train (1, bestPhase);
}

double PulseAnalyser::levelScore (double centre, double framesPerSecond, int group, double& period) const noexcept
{
    // A level's score: the best within 2 % of its period, and where.
    auto score = -1.0;
    period = centre;

    for (auto tau = centre * 0.98; tau <= centre * 1.02; tau += tauStep)
    {
        const auto s = metricalScore (tau, framesPerSecond, group);

        if (s > score)
        {
            score = s;
            period = tau;
        }
    }

    return score;
}

double PulseAnalyser::chooseLevel (const OnsetStrength& onsets, int n, double combTau, double tauMin,
                                   double tauMax, double framesPerSecond, int group, double& standing) const noexcept
{
    const auto wasChosen = [this] (double period) {
        return previousPeriod > 0.0 && std::abs (period / previousPeriod - 1.0) < sameLevel;
    };

    // The comb's pick and the levels related to it by 3:2 and 4:3 (and 2:1),
    // each moved to its own nearest peak, scored by the bands' metrical
    // periodicity under the tempo preference.
    auto best = combTau;
    auto bestScore = -1.0;

    for (const auto r : relatedLevels)
    {
        const auto centre = combTau * r;

        if (centre < tauMin || centre > tauMax)
            continue;

        auto period = centre;
        auto score = levelScore (centre, framesPerSecond, group, period);

        // The level chosen before keeps its place until another clearly wins:
        // near-ties would otherwise flip from one tick to the next.
        if (wasChosen (period))
            score *= levelHysteresis;

        if (score > bestScore)
        {
            bestScore = score;
            best = period;
        }
    }

    // Between a level and its double speed, the periodicities and the
    // preference can barely tell (the kick of a 174 drum and bass pattern
    // repeats at 87): the faster level is the beat when nearly all of its
    // beats carry a clear kick, bass or snare onset.
    const auto faster = 0.5 * best;
    auto unused = 0.0;
    standing = levelScore (best, framesPerSecond, group, unused);

    if (faster < tauMin)
        return best;

    // The backbeat: where the kick marks the slower level's beats, a snare
    // that falls between them makes the faster level the beat (a drum and
    // bass pattern read at half speed puts its snare on the off-beats).
    if (snareBetweenBeats (onsets, n, best))
        return faster;

    if (clearBeatShare (onsets, n, faster) >= (wasChosen (faster) ? nearlyAll - shareHysteresis : nearlyAll))
        return faster;

    return best;
}

void PulseAnalyser::scoreRivals (Estimate& e, double tau, double standing, double tauMin, double tauMax,
                                 double framesPerSecond, int group, int maxLag) const noexcept
{
    // How well each related level explains the music, against the chosen
    // one: near 1, an operator could tap either, and the beats may be on the
    // wrong one. A level chosen for its clear beats stands as high as the
    // one it doubles (standing): its own score suffers from the preference.
    auto unused = 0.0;
    const auto own = std::max (standing, levelScore (tau, framesPerSecond, group, unused));

    if (! (own > 0.0))
        return;

    const auto rival = [&] (double ratio) {
        const auto centre = tau * ratio;
        return centre < tauMin || centre > tauMax ? 0.0
                                                  : std::max (0.0, levelScore (centre, framesPerSecond, group, unused)) / own;
    };

    e.fasterRival = rival (0.5);

    // A level that explains the periodicities as well is a real rival only
    // when its bar holds the music's pattern at least as well: eighths fit
    // every level they divide, but a reading twice as fast makes bars of half
    // a real one (a one-drop's kick comes once a real bar), and a reading at
    // 4:3 makes bars of three real beats.
    const auto bar = 2.0 * group * tau;
    const auto ownRepeat = interpolate (acf, bar);

    for (size_t i = 0; i < rivalRatios.size(); ++i)
    {
        const auto r = rivalRatios[i];
        e.rivalScores[i] = rival (r);

        if (r * bar + 1.0 >= (double) maxLag || bar + 1.0 >= (double) maxLag)
            continue;

        const auto repeat = std::max (0.0, interpolate (acf, r * bar));
        e.rivalBarRepeats[i] = ownRepeat > 0.0 ? std::min (maxBarRepeat, repeat / ownRepeat) : (repeat > 0.0 ? maxBarRepeat : 0.0);
    }
}

PulseAnalyser::Alignment PulseAnalyser::align (const OnsetStrength& onsets, double beatSeconds,
                                               double secondsSinceBeat) const
{
    Alignment a;
    const auto rate = onsets.getSampleRate();
    const auto hop = onsets.getHopSamples();
    const auto available = onsets.getNumFrames();

    if (! (rate > 0.0) || hop < 1 || ! (beatSeconds > 0.0) || ! std::isfinite (secondsSinceBeat))
        return a;

    const auto framesPerSecond = rate / hop;
    const auto window = std::min (available - alignFrames - 1, (int) (phaseSeconds * framesPerSecond));
    const auto period = beatSeconds * framesPerSecond;

    if (window < (int) period || period < 2.0 * alignFrames + 2.0)
        return a;

    auto strongestNear = [&] (double back) {
        auto strongest = 0.0;
        const auto centre = (int) std::lround (back);

        for (int i = std::max (0, centre - alignFrames); i <= centre + alignFrames && i < available; ++i)
            strongest = std::max (strongest, (double) phaseStrength (onsets, i));

        return strongest;
    };

    // The latest clock beat, in frames back from the newest frame.
    auto first = (secondsSinceBeat * rate - onsets.getPendingSamples()) / hop - 0.5;
    first -= std::floor (first / period) * period;
    int count = 0;
    auto offQuarter = 0.0, offThreeQuarters = 0.0;

    auto kickAndSnareMean = 0.0;

    for (int i = 0; i < window; ++i)
        kickAndSnareMean += kickAndSnare (onsets, i);

    kickAndSnareMean /= window;
    int clear = 0;

    for (auto back = first; back < window; back += period, ++count)
    {
        auto strongest = 0.0;
        const auto centre = (int) std::lround (back);

        for (int i = std::max (0, centre - alignFrames); i <= centre + alignFrames && i < available; ++i)
            strongest = std::max (strongest, kickAndSnare (onsets, i));

        clear += strongest > clearOnset * kickAndSnareMean ? 1 : 0;
        a.onBeat += strongestNear (back);
        offQuarter += strongestNear (back + 0.25 * period);
        a.offBeat += strongestNear (back + 0.5 * period);
        offThreeQuarters += strongestNear (back + 0.75 * period);
    }

    // The strongest of the trains a half or a quarter of a beat away: a clock
    // a sixteenth off the beat is as wrong as one on the off-beat.
    a.offBeat = std::max (a.offBeat, std::max (offQuarter, offThreeQuarters));

    if (count > 0)
    {
        a.onBeat /= count;
        a.offBeat /= count;
        a.clearShare = (double) clear / count;
    }

    for (int i = 0; i < window; ++i)
    {
        a.mean += phaseStrength (onsets, i);
        a.level += onsets.level (i);
    }

    a.mean /= window;
    a.level /= window;
    return a;
}

double PulseAnalyser::trainStrength (const OnsetStrength& onsets, double beatSeconds, double secondsSinceBeat) const
{
    const auto rate = onsets.getSampleRate();
    const auto hop = onsets.getHopSamples();

    if (! (rate > 0.0) || hop < 1 || ! (beatSeconds > 0.0) || ! std::isfinite (secondsSinceBeat))
        return 0.0;

    const auto framesPerSecond = rate / hop;
    const auto window = std::min (onsets.getSoundFrames() - alignFrames - 1, (int) (windowSeconds * framesPerSecond));
    const auto period = beatSeconds * framesPerSecond;

    if (window < (int) period || period < 2.0 * alignFrames + 2.0)
        return 0.0;

    auto back = (secondsSinceBeat * rate - onsets.getPendingSamples()) / hop - 0.5;
    back -= std::floor (back / period) * period;
    auto sum = 0.0;
    int count = 0;

    for (; back < window; back += period, ++count)
    {
        const auto centre = (int) std::lround (back);
        auto strongest = 0.0;

        for (int i = std::max (0, centre - alignFrames); i <= centre + alignFrames; ++i)
            strongest = std::max (strongest, (double) phaseStrength (onsets, i));

        sum += strongest;
    }

    return count > 0 ? sum / count : 0.0;
}

PulseAnalyser::LocalError PulseAnalyser::localError (const OnsetStrength& onsets, double beatSeconds,
                                                     double secondsSinceBeat, int numBeats) const
{
    LocalError e;
    const auto rate = onsets.getSampleRate();
    const auto hop = onsets.getHopSamples();
    const auto available = onsets.getSoundFrames();

    if (! (rate > 0.0) || hop < 1 || ! (beatSeconds > 0.0) || ! std::isfinite (secondsSinceBeat))
        return e;

    const auto framesPerSecond = rate / hop;
    const auto period = beatSeconds * framesPerSecond;
    const auto reach = (int) (0.2 * period);
    const auto window = std::min (available, (int) (phaseSeconds * framesPerSecond));

    if (reach < 1 || window < (int) period)
        return e;

    auto mean = 0.0;

    for (int i = 0; i < window; ++i)
        mean += phaseStrength (onsets, i);

    mean /= window;

    // The latest clock beat whose whole search window has been heard.
    auto back = (secondsSinceBeat * rate - onsets.getPendingSamples()) / hop - 0.5;

    while (back < reach)
        back += period;

    auto weighted = 0.0, weights = 0.0;

    for (int k = 0; k < numBeats && back + reach < available; ++k, back += period)
    {
        const auto centre = (int) std::lround (back);
        auto strongest = 0.0;
        int at = centre;

        for (int i = centre - reach; i <= centre + reach; ++i)
        {
            const auto v = (double) phaseStrength (onsets, i);

            if (v > strongest)
            {
                strongest = v;
                at = i;
            }
        }

        if (strongest > 3.0 * mean)
        {
            const auto error = (back - at) / period;
            weighted += strongest * error;
            weights += strongest;
            ++e.clearBeats;

            if (std::abs (error) > std::abs (e.worst))
                e.worst = error;
        }
    }

    if (weights > 0.0)
        e.beats = weighted / weights;

    return e;
}
