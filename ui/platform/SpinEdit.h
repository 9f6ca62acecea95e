// An integer spin field: digits and signs only, stepping within its bounds, clamping on leaving.
#pragma once
