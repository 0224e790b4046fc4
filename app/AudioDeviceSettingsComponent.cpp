#include "AudioDeviceSettingsComponent.h"
