/*
 * Decides with lstat, which does not follow links, whether a file is regular and has no execute
 * bit for anyone.
 */
#include "InstallerOpener.h"

#include <sys/stat.h>

bool InstallerOpener::isSafeToOpen (const juce::File& installer)
{
    struct stat info {};

    if (lstat (installer.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    return S_ISREG (info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
}
