#include "UpdateComponent.h"
