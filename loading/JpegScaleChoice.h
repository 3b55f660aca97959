// Which of libjpeg's DCT scales to decode a JPEG at for the size it will be
// shown at: decoding at 1/2, 1/4 or 1/8 skips most of the work, and the
// picture is then shrunk from a smaller image.
#pragma once

#include "Jpeg.h"

// libjpeg's output length for a length at a scale (1/1, 1/2, 1/4, 1/8 of it,
// rounded up).
int ScaledLength(int Length, TJPEGScale Scale);

// The smallest scale whose output still covers ShownW x ShownH, for a
// picture of FullW x FullH; jsFullSize when it is shown at its size or larger.
TJPEGScale ChooseJpegScale(int FullW, int FullH, int ShownW, int ShownH);
