#include "Cursors.h"
