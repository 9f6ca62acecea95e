// The stop request itself is the engine's (files/StopSignals), shared with the save module.
#include "Interrupt.h"
