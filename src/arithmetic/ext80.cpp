#include "arithmetic/ext80.h"
