#include "PreferencesComponent.h"
