// The save dialog as the windows use it, with a hook through which tests answer it.
#pragma once
