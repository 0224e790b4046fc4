#pragma once

#include "InstallerOpener.h"

/** Opens a file with xdg-open, the desktop's own opener, started with a fixed
    argument list (no shell) and only for a file that is not executable.

    xdg-open exits with an error when no program handles the file, and may
    instead keep running as long as the program it started; it is given a
    few seconds to say which.

    Threads: as InstallerOpener.
*/
class DesktopOpener final : public InstallerOpener
{
public:
    DesktopOpener() = default;

    juce::Result open (const juce::File& installer) override;

    /** How long xdg-open may take to report a missing handler. */
    static constexpr int answerTimeoutMs = 3000;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DesktopOpener)
};
