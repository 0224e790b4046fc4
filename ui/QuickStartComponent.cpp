#include "QuickStartComponent.h"
