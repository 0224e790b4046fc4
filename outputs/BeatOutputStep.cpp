#include "BeatOutputStep.h"

#include "DmxBeatOutput.h"
#include "MidiManager.h"

BeatOutputStep::BeatOutputStep (const BeatClock& clock, ValueExchange* exchangeToJoin)
    : BeatOutputStep (clock, exchangeToJoin, {})
{
    dmx = std::make_unique<DmxBeatOutput>();
    sendArtNet = [d = dmx.get()] (juce::uint8 beatValue, juce::uint8 barValue) { d->send (beatValue, barValue); };
}

BeatOutputStep::BeatOutputStep (const BeatClock& clock, ValueExchange* exchangeToJoin, ArtNetOutput artNet)
    : beatClock (clock), sendArtNet (std::move (artNet))
{
    if (exchangeToJoin != nullptr)
        exchangeToJoin->join (*this);
}

BeatOutputStep::~BeatOutputStep() = default;

ArtNetSender* BeatOutputStep::getArtNetSender() const noexcept
{
    return dmx != nullptr ? &dmx->getArtNetSender() : nullptr;
}

void BeatOutputStep::valueChanged (juce::String name, juce::var value)
{
    if (name == ValueNames::sendBeatOverMidi)
    {
        sendBeatOverMidi = (bool) value;
    }
    else if (auto osc = oscSender.getSettings(); osc.apply (name, value))
    {
        oscSender.setSettings (osc);
    }
    else if (dmx != nullptr)
    {
        dmx->valueChanged (name, value);
    }
}

int BeatOutputStep::beatInBar (int beatIndex) const noexcept
{
    const auto n = getBeatsPerBar();
    return ((beatIndex % n) + n) % n;
}

void BeatOutputStep::step (double nowSeconds, MidiManager* midi)
{
    const auto state = beatClock.read();
    // Truncation toward zero: beats between −1 and 1 are all beat 0.
    const auto beatIndex = (int) state.beatsAt (nowSeconds);

    oscSender.tempo (state.tempo);

    if (beatIndex == lastBeatIndex)
    {
        if (sendArtNet)
            sendArtNet (0, 0);

        if (sendBeatOverMidi && midi != nullptr)
            midi->sendFeedback ("TAP", false);

        return;
    }

    lastBeatIndex = beatIndex;

    const auto inBar = beatInBar (beatIndex);

    if (sendArtNet)
        sendArtNet (255, inBar == 0 ? 255 : 0);

    oscSender.beat (inBar);

    if (sendBeatOverMidi && midi != nullptr)
        midi->sendFeedback ("TAP", true);

    if (midi != nullptr)
        if (auto* clock = midi->clock())
            clock->setTempo ((float) state.tempo);
}
