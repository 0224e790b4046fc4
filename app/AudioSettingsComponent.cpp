#include "AudioSettingsComponent.h"
