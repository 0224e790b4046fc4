#include "DialogComponent.h"
