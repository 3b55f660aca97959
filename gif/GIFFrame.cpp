/*
 * Frames start with an empty bitmap and refuse changes to a finished one.
 */
#include "GIFFrame.h"

#include "GIFFormat.h"
#include "Graphics.h"

TGIFFrame::TGIFFrame(TGIFData& GIFData) : FGIFData(&GIFData), FBitmap(std::make_unique<TBitmap>()) {}

TGIFFrame::~TGIFFrame() = default;

// A new empty bitmap replaces the old one, so Bitmap() never returns null.
void TGIFFrame::DropPixels() { FBitmap = std::make_unique<TBitmap>(); }

void TGIFFrame::BitmapChanged(TObject*) {
  throw EInvalidGraphicOperation(Format(gifmsg::SModifyBitmap, {ClassName()}));
}
