#include "DialogComponent.h"

#include "LookAndFeel_BT.h"

//==============================================================================
void MessageComponent::setText (const juce::String& newText)
{
    text = newText;
    laidOutWidth = -1;

    // Not placed yet: the first layout comes with the dialog's size.
    if (getWidth() > 0)
        layout (getWidth());
}

void MessageComponent::layout (int width)
{
    if (width == laidOutWidth && &getLookAndFeel() == laidOutWith)
        return;

    laidOutWidth = width;
    laidOutWith = &getLookAndFeel();

    // The dialog's typeface is resolved through the look and feel this
    // component is drawn with, not through the desktop's default one, which
    // may not know it.
    auto& lf = getLookAndFeel();
    const juce::Font font (lf.getTypefaceForFont (juce::Font ("Verdana", 24.0f, juce::Font::plain)));

    attributedText.clear();
    attributedText.append (text, font.withHeight (24.0f), lf.findColour (juce::TextEditor::textColourId));
    attributedText.setJustification (juce::Justification::topLeft);
    attributedText.setWordWrap (juce::AttributedString::byWord);

    // Unbounded height, so the layout is as tall as the text and the viewport scrolls.
    textLayout.createLayout (attributedText, (float) juce::jmax (0, width - 5), 10000000.0f);
    setBounds (0, 0, width, (int) std::ceil (textLayout.getHeight()));
    repaint();
}

void MessageComponent::paint (juce::Graphics& g)
{
    textLayout.draw (g, getLocalBounds().toFloat());
}

//==============================================================================
DialogComponent::DialogComponent (const juce::String& titleText, const juce::String& messageText,
                                  const juce::StringArray& buttonTexts)
{
    setLookAndFeel (&flatLookAndFeel);

    title.setText (titleText, juce::dontSendNotification);
    title.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), "Bold Italic", 36.0f));
    title.setColour (juce::Label::textColourId, flatLookAndFeel.findColour (juce::TextEditor::outlineColourId));
    addAndMakeVisible (title);

    message.setText (messageText);
    viewport.setViewedComponent (&message, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId,
                                               flatLookAndFeel.findColour (juce::ResizableWindow::backgroundColourId));
    addAndMakeVisible (viewport);

    for (int i = 0; i < buttonTexts.size(); ++i)
    {
        auto* button = buttons.add (new juce::TextButton (buttonTexts[i]));

        // The flat buttons draw a short separator at a right edge joined to a neighbour.
        if (i > 0)
            button->setConnectedEdges (juce::Button::ConnectedOnRight);

        button->addListener (this);
        addAndMakeVisible (button);
    }

    setSize (800, 450);

    // Task bar entry, temporary window, drop shadow.
    addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar
                  | juce::ComponentPeer::windowIsTemporary
                  | juce::ComponentPeer::windowHasDropShadow);
    centreWithSize (getWidth(), getHeight());
    setAlwaysOnTop (true);
    setVisible (true);
    toFront (true);
}

DialogComponent::~DialogComponent()
{
    viewport.setViewedComponent (nullptr, false);
    setLookAndFeel (nullptr);
}

void DialogComponent::buttonPressed (int index)
{
    exitModalState (index);
}

void DialogComponent::setMessage (const juce::String& newMessage)
{
    message.setText (newMessage);
    resized();
}

void DialogComponent::buttonClicked (juce::Button* button)
{
    // May delete this dialog: nothing may follow.
    buttonPressed (buttons.indexOf (dynamic_cast<juce::TextButton*> (button)));
}

void DialogComponent::paint (juce::Graphics& g)
{
    const auto& application = juce::LookAndFeel::getDefaultLookAndFeel();

    if (application.isColourSpecified (OstraColourIds::dialogBackgroundColourId))
        g.fillAll (application.findColour (OstraColourIds::dialogBackgroundColourId));
    else
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    // The rule above the button row.
    g.setColour (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.fillRect (0, getHeight() - 90, getWidth(), 1);
}

void DialogComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    const auto b = juce::jmax (0, w - 50);
    const auto t = juce::jmin (h, 100);
    title.setBounds (25, 0, b, t);

    const auto a = juce::jmin (h - t, 90);
    const auto m = h - t - a;
    const auto e = juce::jmax (0, a - 40);
    const auto y = h + 20 - a;

    // Right to left: the first button is the rightmost.
    auto r = b;

    for (auto* button : buttons)
    {
        const auto bw = juce::jmin (r, getLookAndFeel().getTextButtonWidthToFitText (*button, e));
        r -= bw;
        button->setBounds (r + 25, y, bw, e);
    }

    viewport.setBounds (30, t, juce::jmax (0, b - 5), m - juce::jmin (m, 30));
    message.layout (viewport.getWidth() - viewport.getScrollBarThickness());
}

//==============================================================================
namespace
{
    // The one progress dialog on screen.
    ProgressDialogComponent* progressDialog = nullptr;
}

ProgressDialogComponent::ProgressDialogComponent()
    : DialogComponent ("Hang on...", "Progressing", { " Cancel" })
{
    jassert (progressDialog == nullptr);
    progressDialog = this;

    progressBar.setSliderStyle (juce::Slider::LinearBar);
    progressBar.setRange (0.0, 1.0);
    progressBar.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    progressBar.setInterceptsMouseClicks (false, false);
    progressBar.setColour (juce::Slider::trackColourId,
                           getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    progressBar.setColour (juce::Slider::textBoxTextColourId, juce::Colours::transparentBlack);
    progressBar.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (progressBar);

    resized();
}

ProgressDialogComponent::~ProgressDialogComponent()
{
    // However it goes (Cancel, close, or the modal manager's own clean-up),
    // nobody may reach a deleted dialog through the pointer.
    if (progressDialog == this)
        progressDialog = nullptr;
}

ProgressDialogComponent* ProgressDialogComponent::current() noexcept
{
    return progressDialog;
}

void ProgressDialogComponent::close (int result)
{
    // The modal manager calls the callbacks with the result later, on the
    // message loop; it does not delete a component that is already gone.
    exitModalState (result);
    delete this;
}

void ProgressDialogComponent::setProgress (double value)
{
    progressBar.setValue (value, juce::dontSendNotification);
}

void ProgressDialogComponent::buttonPressed (int index)
{
    close (index);
}

void ProgressDialogComponent::resized()
{
    DialogComponent::resized();

    const auto w = getWidth();
    const auto h = getHeight();
    const auto x = juce::jmin (w, 25);
    const auto y = juce::jmin (h, 150);
    progressBar.setBounds (x, y, w - x - juce::jmin (w - x, 25), juce::jmin (h - y, 40));
}
