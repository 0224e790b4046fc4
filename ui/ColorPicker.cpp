#include "ColorPicker.h"
