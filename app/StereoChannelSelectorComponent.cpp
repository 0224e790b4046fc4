#include "StereoChannelSelectorComponent.h"
