#include "MainWindow.h"

MainWindow::MainWindow (const juce::String& title, MainComponent& mainComponent)
    : juce::DocumentWindow (title,
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            0, true),
      content (mainComponent)
{
    setTitleBarHeight (0);
    setUsingNativeTitleBar (false);

    // The session keeps the component; the window only shows it.
    setContentNonOwned (&mainComponent, true);
    setResizable (true, false);
    centreWithSize (getWidth(), getHeight());
    setDraggable (true);

    constrainer.setMinimumSize (minimumSize, minimumSize);
    constrainer.setFixedAspectRatio (1.0);
    setConstrainer (&constrainer);

    // Keep On Top reached the component before the window existed.
    setAlwaysOnTop (mainComponent.isAlwaysOnTop());
    setVisible (true);
}

MainWindow::~MainWindow()
{
    setConstrainer (nullptr);
    clearContentComponent();
}

void MainWindow::activeWindowStatusChanged()
{
    // Space and Alt+Return act through the centre panel's key mappings, so the
    // panel takes the focus whenever the window becomes active and nothing
    // inside it has the focus yet.
    if (isActiveWindow() && ! content.getCenter().hasKeyboardFocus (true))
        content.getCenter().grabKeyboardFocus();
}

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplicationBase::getInstance()->systemRequestedQuit();
}
