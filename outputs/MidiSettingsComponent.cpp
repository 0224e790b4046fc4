#include "MidiSettingsComponent.h"
