#include "Jpeg.h"
