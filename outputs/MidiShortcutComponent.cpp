#include "MidiShortcutComponent.h"
