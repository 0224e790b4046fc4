// The dialogs as real windows on the test binary's own X server, driven
// through the message loop as a user's clicks would be.
#include "DialogComponent.h"
#include "DialogService.h"
#include "LookAndFeel_BT.h"
#include "MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace
{
    // Walks the ModalComponentManager's stack by index and keeps only DialogComponents, so other
    // modal components never count; the result follows the manager's order.
    std::vector<DialogComponent*> modalDialogs()
    {
        std::vector<DialogComponent*> found;
        auto& modal = *juce::ModalComponentManager::getInstance();

        for (int i = 0; i < modal.getNumModalComponents(); ++i)
            if (auto* dialog = dynamic_cast<DialogComponent*> (modal.getModalComponent (i)))
                found.push_back (dialog);

        return found;
    }

    // Counts DialogComponents that are still top-level windows. A dialog can leave the modal stack
    // before its window goes, so tests wait on this count reaching 0 before the next dialog or
    // test.
    int dialogsOnDesktop()
    {
        auto& desktop = juce::Desktop::getInstance();
        int count = 0;

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (dynamic_cast<DialogComponent*> (desktop.getComponent (i)) != nullptr)
                ++count;

        return count;
    }

    // Takes the first Slider child as the progress bar; returns nullptr when the dialog has none,
    // which the callers assert against.
    juce::Slider* progressBarOf (DialogComponent& dialog)
    {
        for (auto* child : dialog.getChildren())
            if (auto* slider = dynamic_cast<juce::Slider*> (child))
                return slider;

        return nullptr;
    }

    /** Records the one result a modal callback receives. */
    struct Result
    {
        // Stays empty until the callback runs; each later call overwrites it.
        std::optional<int> value;
        // Counted separately from value, so a second delivery of the same result still shows up.
        int calls = 0;

        // The lambda captures this, so the Result must outlive every call the dialog service makes
        // to it.
        DialogService::Callback callback()
        {
            return [this] (int r) { value = r; ++calls; };
        }

        bool arrived() const { return value.has_value(); }
    };

    class DialogTest : public ::testing::Test
    {
    protected:
        // The service is one instance shared by all tests and refuses a message that is already
        // shown. A dialog left open would block the same message in a later test. The wait gives
        // up at the 2000 limit rather than hanging.
        void TearDown() override
        {
            // No window of one test may stay in front of the next.
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            runUntil ([] { return dialogsOnDesktop() == 0; }, 2000);
        }

        DialogService& service = DialogService::getInstance();
    };
}

TEST_F (DialogTest, SameMessageShowsOnceUntilDismissed)
{
    Result first;
    // A SafePointer turns null when the dialog is deleted, which lets runUntil observe the
    // deletion itself.
    juce::Component::SafePointer<DialogComponent> dialog = service.showDialog ("Audio", "Device lost", { "Ok", "Retry" }, first.callback());
    ASSERT_NE (dialog, nullptr);

    // Only the title and message decide a duplicate; a different button list still returns
    // nullptr.
    EXPECT_EQ (service.showDialog ("Audio", "Device lost", { "Ok" }), nullptr);

    // Another message in between does not let the first one through again.
    auto* other = service.showDialog ("Audio", "Sample rate changed", { "Ok" });
    ASSERT_NE (other, nullptr);
    EXPECT_EQ (service.showDialog ("Audio", "Device lost", { "Ok" }), nullptr);
    EXPECT_EQ (service.showDialog ("Audio", "Sample rate changed", { "Ok" }), nullptr);

    // Lets posted messages run so both windows have reached the desktop before the counts.
    pump (50);
    EXPECT_EQ (modalDialogs().size(), 2u);
    EXPECT_EQ (dialogsOnDesktop(), 2);

    // Pressing "Retry" hands its index on and deletes the dialog.
    dialog->getButton (1)->triggerClick();
    // The callback and the deletion may arrive in separate messages, so both are awaited.
    ASSERT_TRUE (runUntil ([&] { return first.arrived() && dialog == nullptr; }));
    EXPECT_EQ (*first.value, 1);
    EXPECT_EQ (first.calls, 1);

    // Dismissing releases only its own message: "Device lost" shows again while "Sample rate
    // changed" is still open and still blocked.
    juce::Component::SafePointer<DialogComponent> again = service.showDialog ("Audio", "Device lost", { "Ok" });
    EXPECT_NE (again, nullptr);
    EXPECT_EQ (service.showDialog ("Audio", "Sample rate changed", { "Ok" }), nullptr);
}

// The block on a message is lifted before its callback runs, so a callback may show the same
// message again and get a dialog.
TEST_F (DialogTest, CallerCanShowTheSameMessageAgainFromItsCallback)
{
    DialogComponent* shownAgain = nullptr;
    auto* dialog = service.showDialog ("Update", "Try again?", { "Yes" }, [&] (int) {
        shownAgain = DialogService::getInstance().showDialog ("Update", "Try again?", { "Yes" });
    });
    ASSERT_NE (dialog, nullptr);

    dialog->getButton (0)->triggerClick();
    ASSERT_TRUE (runUntil ([&] { return shownAgain != nullptr; }));
}

TEST_F (DialogTest, ButtonIndexReachesTheCallback)
{
    const juce::StringArray texts { "First", "Second", "Third" };

    for (int index = 0; index < texts.size(); ++index)
    {
        SCOPED_TRACE (texts[index]);
        Result result;
        // Each pass uses its own message ("Pick First", "Pick Second", …) so the previous dialog's
        // block cannot refuse it.
        juce::Component::SafePointer<DialogComponent> dialog = service.showDialog ("Choose", "Pick " + texts[index], texts, result.callback());
        ASSERT_NE (dialog, nullptr);
        ASSERT_EQ (dialog->getNumButtons(), 3);
        EXPECT_EQ (dialog->getButton (index)->getButtonText(), texts[index]);

        dialog->getButton (index)->triggerClick();
        // The index passed on is the button's position in the list: clicking "Third" gives 2.
        ASSERT_TRUE (runUntil ([&] { return result.arrived() && dialog == nullptr; }));
        EXPECT_EQ (*result.value, index);
    }
}

TEST_F (DialogTest, ShowMessageFromAnotherThreadArrivesWithOneOkButton)
{
    Result result;
    // The request comes from a thread other than the message thread. After the join, the dialog is
    // awaited through the message loop rather than expected at once.
    std::thread sender ([&] { DialogService::getInstance().showMessage ("Update", "Download failed", result.callback()); });
    sender.join();

    ASSERT_TRUE (runUntil ([] { return ! modalDialogs().empty(); }));
    auto* dialog = modalDialogs().front();

    EXPECT_EQ (dialog->getTitleLabel().getText(), "Update");
    EXPECT_EQ (dialog->getMessageComponent().getText(), "Download failed");
    ASSERT_EQ (dialog->getNumButtons(), 1);
    EXPECT_EQ (dialog->getButton (0)->getButtonText(), "Ok");
    EXPECT_TRUE (dialog->isOnDesktop());
    EXPECT_TRUE (dialog->isAlwaysOnTop());

    // Posted twice while shown: still one dialog.
    std::thread ([] { DialogService::getInstance().showMessage ("Update", "Download failed"); }).join();
    // Gives the second posted request time to be handled before counting, so the check proves it
    // was refused rather than still pending.
    pump (100);
    EXPECT_EQ (modalDialogs().size(), 1u);

    dialog->getButton (0)->triggerClick();
    ASSERT_TRUE (runUntil ([&] { return result.arrived(); }));
    EXPECT_EQ (*result.value, 0);
    // Closing by the only button leaves no dialog on the modal stack.
    EXPECT_TRUE (modalDialogs().empty());
}

// The size is fixed at 800 by 450 whatever the text. The title spans x 25 to 775 above y 100. The
// viewport covers y 100 to 330 and the buttons y 380 to 430, so a long text scrolls instead of
// moving them.
TEST_F (DialogTest, LongMessageScrollsWhileTitleAndButtonsKeepTheirPlaces)
{
    juce::String longText;

    // 120 copies make the message far taller than the 230-pixel viewport, forcing it to scroll.
    for (int i = 0; i < 120; ++i)
        longText << "The audio device stopped answering, so Ostra closed it. ";

    for (const auto& text : { juce::String ("Short."), longText })
    {
        SCOPED_TRACE (text.length());
        auto* dialog = service.showDialog ("Audio device", text, { "Ok", "Settings", "Quit" });
        ASSERT_NE (dialog, nullptr);
        ASSERT_EQ (dialog->getBounds().getWidth(), 800);
        ASSERT_EQ (dialog->getBounds().getHeight(), 450);

        EXPECT_EQ (dialog->getTitleLabel().getBounds(), juce::Rectangle<int> (25, 0, 750, 100));
        const auto& viewport = dialog->getViewport();
        EXPECT_EQ (viewport.getBounds(), juce::Rectangle<int> (30, 100, 745, 230));

        // Buttons 50 tall at y 380, side by side from the right edge of the
        // title column leftwards, the first rightmost.
        auto right = 775;

        // Each button's right edge must equal the previous button's left x, so the buttons abut
        // with no gap.
        for (int i = 0; i < dialog->getNumButtons(); ++i)
        {
            const auto bounds = dialog->getButton (i)->getBounds();
            EXPECT_EQ (bounds.getY(), 380) << i;
            EXPECT_EQ (bounds.getHeight(), 50) << i;
            EXPECT_EQ (bounds.getRight(), right) << i;
            EXPECT_GT (bounds.getWidth(), 50) << i;
            right = bounds.getX();
        }

        const auto& message = dialog->getMessageComponent();
        // The message is kept narrower than the viewport by the scrollbar's thickness whether or
        // not it scrolls, so no text lies under the bar.
        EXPECT_EQ (message.getWidth(), viewport.getWidth() - viewport.getScrollBarThickness());

        if (text == longText)
        {
            EXPECT_GT (message.getHeight(), viewport.getHeight());
            // getViewport hands out a const reference, so the cast is only to scroll. Asking for a
            // position past the end clamps to the content height minus the visible height.
            auto& scrollable = const_cast<juce::Viewport&> (viewport);
            scrollable.setViewPosition (0, message.getHeight());
            EXPECT_EQ (scrollable.getViewPositionY(), message.getHeight() - viewport.getMaximumVisibleHeight());
            EXPECT_GT (scrollable.getViewPositionY(), 0);
        }
        else
        {
            EXPECT_GT (message.getHeight(), 0);
            EXPECT_LT (message.getHeight(), viewport.getHeight());
        }

        // Closing with exitModalState avoids depending on the buttons and lets the next pass show
        // a fresh dialog.
        dialog->exitModalState (0);
        ASSERT_TRUE (runUntil ([] { return dialogsOnDesktop() == 0; }));
    }
}

TEST_F (DialogTest, BackgroundIsTheApplicationDialogColourWhenSet)
{
    // The rule above the buttons and the background with nothing set use the
    // dialog's own window colour.
    FlatButtonLookAndFeel flat;
    // Window colour of the dialog's own look and feel, used wherever the application sets nothing.
    const auto windowColour = flat.findColour (juce::ResizableWindow::backgroundColourId);
    const auto dialogColour = juce::Colour (0xFF123456);

    juce::LookAndFeel_V4 application;
    // The application default changes only on the second pass, when dialogBackgroundColourId is
    // set on it.
    juce::LookAndFeel::setDefaultLookAndFeel (&application);

    for (const auto set : { false, true })
    {
        SCOPED_TRACE (set ? "dialog colour set" : "nothing set");

        if (set)
            application.setColour (OstraColourIds::dialogBackgroundColourId, dialogColour);

        // The message differs between passes ("set", "unset"), so the first dialog's block cannot
        // refuse the second.
        auto* dialog = service.showDialog ("Colours", set ? "set" : "unset", { "Ok" });
        ASSERT_NE (dialog, nullptr);
        const auto image = dialog->createComponentSnapshot (dialog->getLocalBounds(), true, 1.0f);

        // Left of the viewport and below the title: nothing but background.
        EXPECT_EQ (image.getPixelAt (10, 200), set ? dialogColour : windowColour);
        // y 360 lies between the viewport's bottom (330) and the buttons (380): the rule keeps the
        // window colour even when a dialog colour is set.
        EXPECT_EQ (image.getPixelAt (10, 450 - 90), windowColour);

        dialog->exitModalState (0);
        ASSERT_TRUE (runUntil ([] { return dialogsOnDesktop() == 0; }));
    }

    // Cleared before the local look and feel goes out of scope, so no later test paints with it.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST_F (DialogTest, ProgressEndsWithZeroOnCancelAndOneOnClose)
{
    struct Case
    {
        bool cancel;
        int expected;
    };

    // A click on Cancel must end the progress with 0, and closeProgress with 1.
    for (const auto c : { Case { true, 0 }, Case { false, 1 } })
    {
        SCOPED_TRACE (c.cancel ? "Cancel" : "closeProgress");
        Result result;
        // current() is checked straight after, with no message pumping: the dialog exists as soon
        // as showProgress returns.
        service.showProgress (result.callback());

        auto* progress = ProgressDialogComponent::current();
        ASSERT_NE (progress, nullptr);
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), progress);
        EXPECT_EQ (progress->getTitleLabel().getText(), "Hang on...");
        EXPECT_EQ (progress->getMessageComponent().getText(), "Progressing");
        ASSERT_EQ (progress->getNumButtons(), 1);
        EXPECT_EQ (progress->getButton (0)->getButtonText(), " Cancel");

        auto* bar = progressBarOf (*progress);
        ASSERT_NE (bar, nullptr);
        EXPECT_EQ (bar->getBounds(), juce::Rectangle<int> (25, 150, 750, 40));

        // A second request while shown keeps the one dialog.
        Result second;
        // A second request while one is shown creates nothing, yet its callback still receives the
        // same final value.
        service.showProgress (second.callback());
        EXPECT_EQ (ProgressDialogComponent::current(), progress);
        EXPECT_EQ (modalDialogs().size(), 1u);

        if (c.cancel)
            progress->getButton (0)->triggerClick();
        else
            service.closeProgress();

        ASSERT_TRUE (runUntil ([&] { return result.arrived() && second.arrived(); }));
        EXPECT_EQ (*result.value, c.expected);
        EXPECT_EQ (*second.value, c.expected);
        // Joining the second request does not call the first callback twice.
        EXPECT_EQ (result.calls, 1);
        EXPECT_EQ (ProgressDialogComponent::current(), nullptr);
        EXPECT_TRUE (runUntil ([] { return dialogsOnDesktop() == 0 && modalDialogs().empty(); }));
    }

    // With none shown, closing and updating do nothing.
    service.closeProgress();
    service.updateProgress ("Nothing", 0.5);
    EXPECT_EQ (ProgressDialogComponent::current(), nullptr);
}

// An update that arrives while another modal dialog is in front is dropped, not queued. The same
// update has to be sent again once the progress dialog is in front.
TEST_F (DialogTest, ProgressChangesOnlyWhileInFront)
{
    service.showProgress();
    auto* progress = ProgressDialogComponent::current();
    ASSERT_NE (progress, nullptr);

    service.updateProgress ("Downloading", 0.25);
    EXPECT_EQ (progress->getMessageComponent().getText(), "Downloading");
    EXPECT_DOUBLE_EQ (progress->getProgress(), 0.25);

    auto* front = service.showDialog ("Update", "A question in front", { "Ok" });
    ASSERT_NE (front, nullptr);
    service.updateProgress ("Unpacking", 0.75);
    EXPECT_EQ (progress->getMessageComponent().getText(), "Downloading");
    EXPECT_DOUBLE_EQ (progress->getProgress(), 0.25);

    front->getButton (0)->triggerClick();
    // The question is removed through the message loop, so this waits until the progress dialog is
    // the modal component again.
    ASSERT_TRUE (runUntil ([&] { return juce::Component::getCurrentlyModalComponent() == progress; }));

    service.updateProgress ("Unpacking", 0.75);
    EXPECT_EQ (progress->getMessageComponent().getText(), "Unpacking");
    EXPECT_DOUBLE_EQ (progress->getProgress(), 0.75);

    service.closeProgress();
    EXPECT_EQ (ProgressDialogComponent::current(), nullptr);
}
