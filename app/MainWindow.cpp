#include "MainWindow.h"

MainWindow::MainWindow (const juce::String& title, juce::Component& mainComponent)
    : juce::DocumentWindow (title,
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            0, true)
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

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplicationBase::getInstance()->systemRequestedQuit();
}
