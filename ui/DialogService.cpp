/*
 * Keeps one dialog service object and shows modal dialogs through it, refusing any message whose
 * text is already on screen. showDialog records each message in shownMessages and attaches a
 * second modal callback that removes it when the dialog closes. showMessage only posts a
 * showDialog call with a single "Ok" button to the message thread. The progress functions all
 * reach the dialog through ProgressDialogComponent::current(), so a second showProgress adds its
 * callback to the dialog already shown instead of making another.
 */
#include "DialogService.h"

#include "DialogComponent.h"

namespace
{
    // Guards the creation of the one service, which showMessage may ask for
    // from any thread.
    juce::CriticalSection instanceLock;
    DialogService* instance = nullptr;
}

// The lock makes two threads calling at once create a single object. Because the destructor clears
// the pointer, a later call would create a fresh one.
DialogService& DialogService::getInstance()
{
    const juce::ScopedLock lock (instanceLock);

    if (instance == nullptr)
        instance = new DialogService();

    return *instance;
}

DialogService::~DialogService()
{
    const juce::ScopedLock lock (instanceLock);

    // The pointer is cleared only when it names this object.
    if (instance == this)
        instance = nullptr;
}

DialogComponent* DialogService::showDialog (const juce::String& title, const juce::String& message,
                                            const juce::StringArray& buttonTexts, Callback onResult)
{
    // The duplicate test compares the message text only, not the title. A refused call returns
    // nullptr and its onResult is never called.
    JUCE_ASSERT_MESSAGE_THREAD

    if (shownMessages.contains (message))
        return nullptr;

    shownMessages.add (message);

    auto* dialog = new DialogComponent (title, message, buttonTexts);
    currentDialog = dialog;
    // The final true makes the dialog delete itself when dismissed, so the returned pointer is
    // valid only while the dialog is open.
    dialog->enterModalState (true, onResult ? juce::ModalCallbackFunction::create (std::move (onResult)) : nullptr, true);

    // Callbacks run last-attached first, so the message is free again by the
    // time the caller's callback runs (which may show it once more).
    juce::ModalComponentManager::getInstance()->attachCallback (
        dialog, juce::ModalCallbackFunction::create ([message] (int) {
        // Checking instance means a dialog closed after the service was deleted touches no freed
        // object.
        if (instance != nullptr)
            instance->shownMessages.removeString (message);
    }));

    return dialog;
}

void DialogService::showMessage (const juce::String& title, const juce::String& message, Callback onResult)
{
    // Title and message are captured by value because the caller's references need not outlive the
    // call. The lambda is mutable so onResult can be moved out of it.
    juce::MessageManager::callAsync ([title, message, onResult = std::move (onResult)]() mutable {
        DialogService::getInstance().showDialog (title, message, { "Ok" }, std::move (onResult));
    });
}

void DialogService::showProgress (Callback onResult)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* callback = onResult ? juce::ModalCallbackFunction::create (std::move (onResult)) : nullptr;

    // There is only ever the one progress dialog, found through current(), which may exist without
    // being modal.
    if (auto* existing = ProgressDialogComponent::current())
    {
        // Already on screen: the new caller hears its result too.
        if (existing->isCurrentlyModal (false))
            juce::ModalComponentManager::getInstance()->attachCallback (existing, callback);
        else
            existing->enterModalState (true, callback, true);

        return;
    }

    (new ProgressDialogComponent())->enterModalState (true, callback, true);
}

void DialogService::updateProgress (const juce::String& text, double value)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* progress = ProgressDialogComponent::current();

    // While another modal component is in front, updates are dropped, not queued.
    if (progress == nullptr || juce::Component::getCurrentlyModalComponent() != progress)
        return;

    progress->setMessage (text);
    progress->setProgress (value);
}

// Does nothing when no progress dialog exists. Result 1 tells callers it was closed by code, not
// cancelled with 0.
void DialogService::closeProgress()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* progress = ProgressDialogComponent::current())
        progress->close (1);
}
