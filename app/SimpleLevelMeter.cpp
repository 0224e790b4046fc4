#include "SimpleLevelMeter.h"
