#include "UiTestSupport.h"

MainComponentRig::MainComponentRig()
{
    MainComponent::Sources sources;
    sources.level = &level;
    sources.beatClock = &beatClock;
    sources.trackingState = [this] { return trackingState.load(); };
    sources.clock = &clock;

    // No message loop runs in these tests, so the frame timer never fires:
    // only the frames the test asks for happen.
    main = std::make_unique<MainComponent> (sources, MainComponent::Commands { &commands, 1, 2, 3 }, nullptr);
    main->setSize (200, 200);
}

void MainComponentRig::frameAt (double beatsSinceReference, double tempo)
{
    const auto now = clock.nowSeconds();
    beatClock.set ({ tempo, now - beatsSinceReference * 60.0 / tempo, 0.0 });
    main->frameUpdate (now);
}

juce::Colour pixelOf (juce::Component& c, int x, int y)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f).getPixelAt (x, y);
}
