#include "ArtNetSettingsComponent.h"
