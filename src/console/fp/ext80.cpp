#include "console/fp/ext80.h"
