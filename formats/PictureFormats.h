// Registers the picture classes of formats/ with the picture registry.
#pragma once

// Registers every format whose reader is there at run time (a Qt image
// plugin that is not installed leaves its formats out, so the file list does
// not offer them). Call on the UI thread once a Qt application exists; later
// calls do nothing.
void RegisterPictureFormats();
