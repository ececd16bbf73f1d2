#include "HelperFunction.h"
