#include "ColorReceiver.h"
