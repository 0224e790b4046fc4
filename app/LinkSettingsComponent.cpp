#include "LinkSettingsComponent.h"
