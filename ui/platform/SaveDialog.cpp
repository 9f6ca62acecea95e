#include "SaveDialog.h"
