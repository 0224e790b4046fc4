#include "MainComponent.h"

#include "LookAndFeel_BT.h"

#include <cmath>

MainComponent::MainComponent (Sources s, Commands c, ValueExchange* valueExchange)
    : sources (std::move (s)),
      commands (c),
      center (*c.manager, c.tap, c.resync, sources.midi),
      overlay ([this] { showPreferences(); },
               [this] { quitOrHide(); },
               { c.doubleTempo != 0 ? c.manager : nullptr, c.doubleTempo, c.halfTempo, sources.midi }),
      beatOutputStep (*sources.beatClock, nullptr) // its values arrive here and are handed on
{
    addAndMakeVisible (beater);
    addAndMakeVisible (center);
    addAndMakeVisible (overlay);

    setSize (200, 200);
    setOpaque (true);
    setInterceptsMouseClicks (false, true);

    startTimer (framePeriodMillis);

    if (sources.beatThread && sources.clock != nullptr)
        beatOutputStep.startBeatThread (*sources.clock);

    if (valueExchange != nullptr)
        valueExchange->join (*this);
}

MainComponent::~MainComponent()
{
    stopTimer();
    beatOutputStep.stopBeatThread();
}

void MainComponent::timerCallback()
{
    frameUpdate (sources.clock->nowSeconds());
}

void MainComponent::frameUpdate (double now)
{
    const auto clock = sources.beatClock->read();
    const auto period = 60000.0 / clock.tempo / 1000.0;
    const auto beats = (now - clock.referenceTime) / period + clock.beatOffset;
    const auto barPosition = (float) std::fmod (beats, (double) sources.beatClock->getBeatsPerBar());

    const auto level = sources.level != nullptr ? sources.level->load (std::memory_order_relaxed) : 0.0f;
    beater.setTrackingState (sources.trackingState ? sources.trackingState() : 0);
    center.setTempoAndLevel (clock.tempo, level);
    beater.setBeatPosition (barPosition);

    beatOutputStep.step (now, sources.midi);

    if (onFrame)
        onFrame (now);
}

void MainComponent::quitOrHide()
{
    // In the program the cross quits. Inside a host there is no application
    // object, and quitting would stop the library's message loop for good:
    // the window only leaves the screen, and the host decides when the
    // session ends (it may open the window again).
    if (juce::JUCEApplicationBase::getInstance() != nullptr)
    {
        juce::JUCEApplicationBase::quit();
        return;
    }

    if (hasKeyboardFocus (true))
        giveAwayKeyboardFocus();

    if (isOnDesktop())
        removeFromDesktop();
    else
        setVisible (false);
}

void MainComponent::showPreferences()
{
    // Synchronously, inside the click, as a key press would not be.
    if (commands.manager == nullptr)
        return;

    if (auto* target = commands.manager->getFirstCommandTarget (commands.showPreferences))
        target->perform (juce::ApplicationCommandTarget::InvocationInfo (commands.showPreferences));
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
}

void MainComponent::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();

    const auto t = (int) std::max (1.0, W * 0.022);
    const auto m = t / 2;

    const auto bw = std::max (0, W - 2 * m);
    const auto bh = std::max (0, H - 2 * m);
    beater.setBounds (m, m, bw, bh);

    const auto kx = -(int) (bw * -0.16666667);
    const auto ky = -(int) (bh * -0.16666667);
    center.setBounds (m + kx + t, m + ky + t,
                      std::max (0, std::max (0, bw - 2 * kx) - 2 * t),
                      std::max (0, std::max (0, bh - 2 * ky) - 2 * t));

    const auto ch = center.getHeight();
    overlay.setBounds (1, 1, std::max (0, W - 2), std::max (0, std::min (H, (int) (ch * 0.16666667 * 2 - t)) - 2));
}

void MainComponent::valueChanged (juce::String name, juce::var value)
{
    // "Send Beat Over Midi" and the outputs' settings.
    beatOutputStep.valueChanged (name, value);
}
