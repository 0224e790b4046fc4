#include "GeneralSettingsComponent.h"
