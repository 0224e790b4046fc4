/*
 * Runs the session's audio-thread work on each block in a fixed order: device inputs are copied
 * onto outputs, the file player is added to the first two channels, the tracker processes the
 * block, the level follower reads it, and the output gain scales it last. Routing and the player
 * buffer are set before the device starts, and level and gain cross threads through relaxed
 * atomics.
 */
#include "AudioPath.h"

namespace
{
    // Index of the highest set bit, or -1 for an empty mask; 0b1010 gives 3.
    int highestBit (std::uint64_t mask)
    {
        int highest = -1;

        for (int i = 0; i < 64; ++i)
            if ((mask >> i) & 1u)
                highest = i;

        return highest;
    }

    // Packs bits 0 to 63 of the channel set into one word, one 32-bit half at a time.
    std::uint64_t lowBits (const juce::BigInteger& channels)
    {
        // Devices with more than 64 channels route their first 64.
        return (std::uint64_t) channels.getBitRangeAsInt (0, 32)
               | ((std::uint64_t) (std::uint32_t) channels.getBitRangeAsInt (32, 32) << 32);
    }
}

AudioPath::AudioPath (RealtimeTracker& t) noexcept
    : tracker (t)
{
}

void AudioPath::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    // Stereo at the announced block size, so a block of that size never reallocates in
    // mixFilePlayer.
    filePlayerBuffer.setSize (2, samplesPerBlockExpected);

    if (filePlayer != nullptr)
        filePlayer->prepareToPlay (samplesPerBlockExpected, sampleRate);

    tracker.prepareToPlay (samplesPerBlockExpected, sampleRate);
}

void AudioPath::releaseResources()
{
    tracker.releaseResources();

    if (filePlayer != nullptr)
        filePlayer->releaseResources();
}

void AudioPath::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const juce::ScopedNoDenormals noDenormals;

    routeChannels (info, routing);
    mixFilePlayer (info);
    tracker.getNextAudioBlock (info);

    // Measured after routing, player and tracker but before the gain, so the meter does not follow
    // the output volume.
    inputLevel.store (updateInputLevel (inputLevel.load (std::memory_order_relaxed), *info.buffer),
                      std::memory_order_relaxed);

    auto& buffer = *info.buffer;
    buffer.applyGain (0, buffer.getNumSamples(), outputGain.load (std::memory_order_relaxed));
}

void AudioPath::mixFilePlayer (const juce::AudioSourceChannelInfo& info) noexcept
{
    // A stopped player adds silence, so it is asked only while it plays and
    // for the one block that fades it out: live use never enters its lock.
    if (filePlayer == nullptr)
        return;

    const auto playing = filePlayer->isPlaying();

    if (! playing && ! filePlayerWasPlaying)
        return;

    // After a stop, one more block is rendered with filePlayerWasPlaying still true; this then
    // turns it false, and later blocks return early.
    filePlayerWasPlaying = playing;

    // Only a block longer than the device announced reallocates.
    if (filePlayerBuffer.getNumSamples() != info.numSamples || filePlayerBuffer.getNumChannels() != 2)
        filePlayerBuffer.setSize (2, info.numSamples, false, false, true);

    filePlayer->getNextAudioBlock (juce::AudioSourceChannelInfo (&filePlayerBuffer, 0, info.numSamples));

    // Only the first two block channels get the player's stereo output; a mono block gets only its
    // left channel.
    for (int c = 0; c < juce::jmin (info.buffer->getNumChannels(), 2); ++c)
        info.buffer->addFrom (c, info.startSample, filePlayerBuffer, c, 0, info.numSamples);
}

AudioPath::Routing AudioPath::Routing::fromChannels (const juce::BigInteger& activeInputs,
                                                     const juce::BigInteger& activeOutputs)
{
    Routing r;
    r.inputs = lowBits (activeInputs);
    r.outputs = lowBits (activeOutputs);
    r.highestInput = highestBit (r.inputs);
    r.highestOutput = highestBit (r.outputs);

    // numInputs counts the set bits; routeChannels treats 0 and 1 as special cases.
    for (int i = 0; i < 64; ++i)
        r.numInputs += (int) ((r.inputs >> i) & 1u);

    return r;
}

void AudioPath::routeChannels (const juce::AudioSourceChannelInfo& info, const Routing& routing) noexcept
{
    auto& buffer = *info.buffer;
    const auto numChannels = buffer.getNumChannels();

    if (routing.numInputs == 0)
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();

        return;
    }

    // Device channel numbers index block channels; a device channel with no
    // block channel behind it is left out, so nothing is read or written
    // outside the block.
    const auto lastOutput = std::min (routing.highestOutput, numChannels - 1);

    for (int l = 0; l <= lastOutput; ++l)
    {
        // With a single input, channel 0 holds it and is copied to every output up to lastOutput,
        // whether that output is active or not.
        if (routing.numInputs == 1)
        {
            if (l != 0)
                buffer.copyFrom (l, info.startSample, buffer, 0, info.startSample, info.numSamples);

            continue;
        }

        if (((routing.outputs >> l) & 1u) == 0)
        {
            if (! buffer.hasBeenCleared())
                buffer.clear (l, info.startSample, info.numSamples);

            continue;
        }

        // Inputs repeat across outputs by channel number. With inputs 0 and 1 (highestInput 1) and
        // outputs 0 to 3, output 2 takes input 0 and output 3 takes input 1. Outputs 0 and 1
        // already hold their inputs, so d == l copies nothing.
        const auto d = l % (routing.highestInput + 1);

        if (((routing.inputs >> d) & 1u) != 0 && d != l && d < numChannels)
            buffer.copyFrom (l, info.startSample, buffer, d, info.startSample, info.numSamples);
    }
}

float AudioPath::updateInputLevel (float level, const juce::AudioBuffer<float>& block) noexcept
{
    const auto numChannels = block.getNumChannels();

    if (numChannels == 0)
        return 0.0f;

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        auto acc = 0.0f;

        for (int c = 0; c < numChannels; ++c)
        {
            acc = (std::abs (block.getSample (c, i)) + acc) / (float) numChannels;

            if (acc > level)
                level = acc;
            else if (level > 0.001f)
                level = level * 0.99992f;
            else
                level = 0.0f;
        }
    }

    return level;
}
