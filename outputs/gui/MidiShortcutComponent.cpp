/*
 * Implements one mapping row. The learn button switches learn mode on the manager, and the
 * velocity sliders publish their values for the row's upper-cased name. setMapping and
 * resetMapping only show state: they change the button text, and isMapped is read from that text.
 * They must therefore run updateControls, which re-enables the sliders and recolours the button.
 * The deletion keys clear the mapping, and paint draws a lighter cell behind each column.
 */
#include "MidiShortcutComponent.h"

#include "MidiManager.h"

namespace
{
    // The learn button's colour while it is toggled on, meaning the row is learning.
    constexpr juce::uint32 learningColour = 0xFFFF0000;

    // The row's columns: name, learn button, on velocity, off velocity. The
    // page's headers line up with them.
    constexpr int nameWidth = 80;
    constexpr int learnX = 80;
    constexpr int learnWidth = 100;
    constexpr int learnInset = 2;
    constexpr int onX = 180;
    constexpr int onWidth = 80;
    constexpr int offX = 260;

    // A cell per column, one pixel apart, so the page shows through as a grid.
    const juce::Rectangle<int> cellColumns[] = { { 1, 0, 79, 0 }, { 81, 0, 99, 0 }, { 181, 0, 79, 0 }, { 261, 0, 79, 0 } };

    // Clamps a column to the row. In a row 300 wide, a column at x 260 and 80 wide gets width 40.
    // A column starting past the row's end gets width 0.
    juce::Rectangle<int> column (int x, int width, int rowWidth, int height)
    {
        const auto left = juce::jmin (x, rowWidth);
        return { left, 0, juce::jlimit (0, rowWidth - left, width), height };
    }

    void setUpVelocitySlider (juce::Slider& slider, double value)
    {
        // Whole steps from 0 to 127, set without notification so that building the row publishes
        // nothing.
        slider.setRange (0.0, 127.0, 1.0);
        slider.setValue (value, juce::dontSendNotification);
        slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 40, 20);
        slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    }
}

MidiShortcutComponent::MidiShortcutComponent (const juce::String& rowName, MidiManager* midiManager)
    : manager (midiManager)
{
    setName (rowName);
    setWantsKeyboardFocus (true);
    // The row listens to its own key presses so that keyPressed can act on the deletion keys.
    addKeyListener (this);

    nameLabel.setText (rowName, juce::dontSendNotification);
    nameLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (nameLabel);

    learnButton.setButtonText (unmappedText);
    // The toggle state is the learn state, and buttonOnColourId colours the button while it is on.
    learnButton.setClickingTogglesState (true);
    learnButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (learningColour));
    learnButton.onClick = [this] {
        // Toggled off, the button sends an empty name, which stops learning.
        if (manager != nullptr)
            manager->setLearningObject (learnButton.getToggleState() ? getMappedName() : juce::String());

        // Only one row learns at a time.
        for (auto* sibling : siblings)
            sibling->switchLearnOff();
    };
    addAndMakeVisible (learnButton);

    setUpVelocitySlider (onSlider, 127.0);
    // Only changes made with the slider reach this handler: setMapping sets the value without
    // notification.
    onSlider.onValueChange = [this] {
        if (manager != nullptr)
            manager->setOnVelocity (getMappedName(), (int) onSlider.getValue());
    };
    addAndMakeVisible (onSlider);

    setUpVelocitySlider (offSlider, 0.0);
    offSlider.onValueChange = [this] {
        if (manager != nullptr)
            manager->setOffVelocity (getMappedName(), (int) offSlider.getValue());
    };
    addAndMakeVisible (offSlider);

    // The row starts unmapped with feedback off, so both sliders start disabled.
    updateControls();
}

MidiShortcutComponent::~MidiShortcutComponent()
{
    removeKeyListener (this);
}

void MidiShortcutComponent::setMapping (const juce::String& text, int onVelocity, int offVelocity)
{
    // The toggle state is left alone here. Only the text changes, and that alone decides isMapped.
    learnButton.setButtonText (text);
    onSlider.setValue (onVelocity, juce::dontSendNotification);
    offSlider.setValue (offVelocity, juce::dontSendNotification);
    updateControls();
    repaint();
}

void MidiShortcutComponent::resetMapping()
{
    learnButton.setButtonText (unmappedText);
    // Resetting also ends learn mode on this row, without running onClick.
    learnButton.setToggleState (false, juce::dontSendNotification);
    updateControls();
    repaint();
}

void MidiShortcutComponent::learned()
{
    if (manager == nullptr)
        return;

    // Both values are read first: setting the on velocity publishes the
    // mapping, whose echo shows the entry's old off velocity on offSlider.
    const auto onVelocity = (int) onSlider.getValue();
    const auto offVelocity = (int) offSlider.getValue();
    const auto name = getMappedName();

    manager->setOnVelocity (name, onVelocity);
    manager->setOffVelocity (name, offVelocity);
}

void MidiShortcutComponent::switchLearnOff()
{
    // Without a notification, onClick does not run. The manager is not told, and the siblings are
    // not switched off in turn.
    learnButton.setToggleState (false, juce::dontSendNotification);
    repaint();
}

void MidiShortcutComponent::setFeedbackEnabled (bool enabled)
{
    feedbackEnabled = enabled;
    updateControls();
    repaint();
}

void MidiShortcutComponent::updateControls()
{
    // The sliders need both an open feedback output and a mapping. With either one missing, both
    // sliders are disabled.
    const auto slidersEnabled = feedbackEnabled && isMapped();
    onSlider.setEnabled (slidersEnabled);
    offSlider.setEnabled (slidersEnabled);
    updateLearnButtonColour();
}

void MidiShortcutComponent::updateLearnButtonColour()
{
    // Both colours are looked up with findColour each time, so a change of look and feel shows at
    // the next paint.
    const auto colourId = isMapped() ? (int) juce::ToggleButton::tickColourId
                                     : (int) juce::ComboBox::backgroundColourId;
    learnButton.setColour (juce::TextButton::buttonColourId, findColour (colourId));
}

bool MidiShortcutComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto code = key.getKeyCode();
    const auto modifiers = key.getModifiers();

    // Any other key returns false, so it passes on to other key handlers.
    if (code != juce::KeyPress::backspaceKey && code != juce::KeyPress::escapeKey && code != juce::KeyPress::deleteKey)
        return false;

    // With Shift, Ctrl or Alt held, the key is not handled here.
    if (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown())
        return false;

    if (manager != nullptr)
    {
        // Clears this row's mapping and stops any learning. The rows show the change when the new
        // mapping document arrives.
        manager->clearMapping (getMappedName());
        manager->setLearningObject ({});
    }

    switchLearnOff();
    return true;
}

void MidiShortcutComponent::paint (juce::Graphics& g)
{
    // The main colour may have changed since the mapping was shown.
    updateLearnButtonColour();

    // Each cell is the window background made slightly brighter, and the one-pixel gaps between
    // cells show the page's own colour.
    g.setColour (findColour (juce::ResizableWindow::backgroundColourId).brighter (0.05f));

    for (auto cell : cellColumns)
        g.fillRect (cell.withHeight (getHeight()));
}

void MidiShortcutComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    nameLabel.setBounds (column (0, nameWidth, w, h));
    learnButton.setBounds (column (learnX + learnInset, learnWidth - 2 * learnInset, w, h));
    onSlider.setBounds (column (onX, onWidth, w, h));
    // The off slider takes the rest of the row from x 260, so a row 340 wide gives it 80.
    offSlider.setBounds (column (offX, w - offX, w, h));
}
