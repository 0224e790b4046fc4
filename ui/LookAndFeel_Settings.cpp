/*
 * Specialises the application's look for the preferences window. setMainColour first builds the
 * base table and then overwrites the controls' colours with two blends of one settings grey: a
 * near-grey background and a stronger accent. The drawing overrides paint flat boxes, combo boxes
 * and popup menus from those colours, and drawPopupMenuItem uses getTickShape for ticked items.
 */
#include "LookAndFeel_Settings.h"

namespace
{
    constexpr juce::uint32 settingsGrey = 0xFF404040;
}

LookAndFeel_Settings::LookAndFeel_Settings()
{
    // The base constructor could only run the base setMainColour, so this call applies the
    // overrides below; it starts from whatever main colour the default look and feel holds now.
    setMainColour (juce::LookAndFeel::getDefaultLookAndFeel().findColour (OstraColourIds::mainColourId));
}

void LookAndFeel_Settings::setMainColour (juce::Colour m)
{
    LookAndFeel_BT::setMainColour (m);

    const auto background = mix (m, settingsGrey, 0.97f);
    // At p = 0.55 the accent keeps 45% of the main colour, against 3% in the background.
    const auto accent = mix (m, settingsGrey, 0.55f);

    setColour (juce::ComboBox::backgroundColourId, background);
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::TextButton::buttonColourId, background);
    // Off and on share the background, so a text button's toggle state does not change its fill.
    setColour (juce::TextButton::buttonOnColourId, background);
    setColour (juce::PopupMenu::backgroundColourId, background);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent);
    setColour (juce::ToggleButton::tickColourId, accent);
    setColour (juce::ToggleButton::tickDisabledColourId, background);
    setColour (juce::Slider::trackColourId, accent);
    setColour (juce::Slider::thumbColourId, accent);
    setColour (OstraColourIds::svgButtonColourId, accent);
    setColour (OstraColourIds::svgButtonOnColourId, accent);
}

juce::Path LookAndFeel_Settings::getTickShape (float size)
{
    juce::Path p;
    // A filled square of side size; drawPopupMenuItem asks for a unit one and scales it to fit.
    p.addRectangle (0.0f, 0.0f, size, size);
    return p;
}

void LookAndFeel_Settings::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                 const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    auto colour = backgroundColour;

    // Unlike the base class, press and hover can both apply: a press first scales each channel, so
    // 220 becomes 199, and hover then adds contrast.
    if (down)
        colour = scaledRgb (colour, 0.9090909);

    if (highlighted)
        colour = colour.contrasting (0.05f);

    g.setColour (colour);
    g.fillRect (button.getLocalBounds());
}

juce::Font LookAndFeel_Settings::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return juce::Font ((float) buttonHeight * 0.5f).boldened();
}

juce::Font LookAndFeel_Settings::getLabelFont (juce::Label& label)
{
    // Two thirds of the label's height, about 17.8 px for a 27 px label.
    return juce::Font ((float) label.getHeight() * 0.66f);
}

void LookAndFeel_Settings::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    auto r = g.getClipBounds();
    // A button counts as disabled when it or its direct parent is disabled, and a disabled button
    // shows the off colour even while its state is on.
    const auto enabled = button.isEnabled() && (button.getParentComponent() == nullptr || button.getParentComponent()->isEnabled());
    const auto on = button.getToggleState() && enabled;

    g.setColour (button.findColour (on ? juce::ToggleButton::tickColourId : juce::ToggleButton::tickDisabledColourId));
    // The box is as wide as the button is tall, capped by the clip width; the text goes into what
    // remains.
    const auto square = std::min (r.getWidth(), button.getHeight());
    g.fillRect (r.getX(), r.getY(), square, r.getHeight());
    r.removeFromLeft (square);

    auto textColour = button.findColour (juce::TextButton::textColourOnId);

    // Disabled text keeps about 71% of each channel, so 255 becomes 182.
    if (! button.isEnabled())
        textColour = scaledRgb (textColour, 0.71428573);

    g.setColour (textColour);
    g.setFont ((float) button.getHeight() * 0.75f);
    g.drawText (button.getButtonText(), r.withX (r.getX() + 15), juce::Justification::centredLeft, false);
}

void LookAndFeel_Settings::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                         juce::ComboBox& box)
{
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRect (0, 0, width, height);

    // Halved as an integer first: a 30 px box gives h2 = 15 and a 14 px wide downward triangle
    // from x = width - 27 to width - 13, y 13 to 18.
    const auto h2 = (float) (height / 2);
    juce::Path arrow;
    arrow.addTriangle ((float) width - 27.0f, h2 - 2.0f, (float) width - 20.0f, h2 + 3.0f, (float) width - 13.0f, h2 - 2.0f);
    // No text is drawn here, only the background and the arrow, which fades to 0.2 alpha when
    // disabled.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.fillPath (arrow);
}

void LookAndFeel_Settings::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
}

void LookAndFeel_Settings::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                              bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                              const juce::String& text, const juce::String& shortcutKeyText,
                                              const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    if (isSeparator)
    {
        auto r = area.reduced (5, 0);
        r.removeFromTop (juce::roundToInt (((float) r.getHeight() * 0.5f) - 0.5f));
        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 76));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    auto textColour = textColourToUse != nullptr ? *textColourToUse : findColour (juce::PopupMenu::textColourId);
    auto r = area.reduced (1);

    // Highlighting needs an active item; inactive items get half-alpha text instead.
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (textColour.withMultipliedAlpha (isActive ? 1.0f : 0.5f));
    }

    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);
    auto font = getPopupMenuFont();
    // The font can shrink but never grow: a 26 px item is reduced to 24 px, which caps the font at
    // about 18.5 px.
    const auto maxFontHeight = (float) r.getHeight() / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);
    // This column is always reserved, so texts line up whether or not an item has an icon or a
    // tick.
    auto iconArea = r.removeFromLeft (juce::roundToInt (maxFontHeight)).toFloat();

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        r.removeFromLeft (juce::roundToInt (maxFontHeight * 0.5f));
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        // The unit square is scaled into the icon column narrowed by a third of its width on each
        // side.
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea.reduced (iconArea.getWidth() / 3, 0).toFloat(), true));
    }

    if (hasSubMenu)
    {
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        const auto x = (float) r.removeFromRight ((int) arrowH).getX();
        const auto halfH = (float) r.getCentreY();

        juce::Path chevron;
        chevron.startNewSubPath (x, halfH - arrowH * 0.5f);
        chevron.lineTo (x + arrowH * 0.6f, halfH);
        chevron.lineTo (x, halfH + arrowH * 0.5f);
        g.strokePath (chevron, juce::PathStrokeType (2.0f));
    }

    r.removeFromRight (3);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto f2 = font;
        f2.setHeight (f2.getHeight() * 0.75f);
        f2.setHorizontalScale (0.95f);
        g.setFont (f2);
        // The shortcut is drawn right-justified in the same area as the item text, at three
        // quarters of its height.
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}
