/* The Wuffs peer of bench_gif_peers: Wuffs's own GIF decoder (the
 * single-file release in ../third_party) decoding every frame of a file into
 * one screen-size canvas of one byte per pixel (palette indices), each frame
 * written over its own rectangle (SRC blend). */
#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__GIF
#define WUFFS_CONFIG__MODULE__LZW
#include "../third_party/wuffs-v0.4.c"

#include <stdlib.h>

#include "wuffs_idx.h"

/* Decodes a whole GIF held in memory with Wuffs, frame by frame, into one screen-size canvas of
   palette indices, and reports the frame count and the sum of each frame's own width x height. The
   image config is read first and fixes the canvas size; then each frame's config comes before its
   pixels, all from one shared source buffer in file order. Returns 0 on success and 1 on any
   failed step. A failure before the canvas is allocated leaves *frames and *frame_px unwritten,
   while a failure inside the loop still reports what was counted so far. */
int wuffs_idx_decode(const uint8_t *data, size_t len, uint64_t *frames, uint64_t *frame_px) {
    wuffs_gif__decoder *dec = malloc(sizeof__wuffs_gif__decoder());
    if (!dec) return 1;
    wuffs_base__status s = wuffs_gif__decoder__initialize(dec, sizeof__wuffs_gif__decoder(), WUFFS_VERSION,
                                                          WUFFS_INITIALIZE__LEAVE_INTERNAL_BUFFERS_UNINITIALIZED);
    if (!wuffs_base__status__is_ok(&s)) { free(dec); return 1; }
    /* Marked closed: the whole file is here, so running short is an error rather than a request
       for more input. */
    wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader((uint8_t *)data, len, true);
    wuffs_base__image_config ic = {0};
    s = wuffs_gif__decoder__decode_image_config(dec, &ic, &src);
    if (!wuffs_base__status__is_ok(&s)) { free(dec); return 1; }
    uint32_t w = wuffs_base__pixel_config__width(&ic.pixcfg), h = wuffs_base__pixel_config__height(&ic.pixcfg);
    /* Indexed format makes the decoder write one palette index byte per pixel instead of colours. */
    wuffs_base__pixel_config__set(&ic.pixcfg, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY,
                                  WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, w, h);
    size_t n = (size_t)w * h;
    uint8_t *canvas = malloc(n ? n : 1);
    uint64_t wl = wuffs_gif__decoder__workbuf_len(dec).max_incl;
    uint8_t *work = malloc(wl ? wl : 1);
    /* 256 palette entries of 4 bytes (BGRA) each. */
    uint8_t palette[1024];
    wuffs_base__pixel_buffer pb;
    s = wuffs_base__pixel_buffer__set_interleaved(&pb, &ic.pixcfg, wuffs_base__make_table_u8(canvas, w, h, w),
                                                  wuffs_base__make_slice_u8(palette, sizeof palette));
    int rc = !wuffs_base__status__is_ok(&s);
    uint64_t count = 0, px = 0;
    while (rc == 0) {
        wuffs_base__frame_config fc = {0};
        s = wuffs_gif__decoder__decode_frame_config(dec, &fc, &src);
        /* End of data after the last frame is the normal exit and leaves rc at 0. */
        if (s.repr == wuffs_base__note__end_of_data) break;
        if (!wuffs_base__status__is_ok(&s)) { rc = 1; break; }
        s = wuffs_gif__decoder__decode_frame(dec, &pb, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
                                             wuffs_base__make_slice_u8(work, wl), NULL);
        if (s.repr == wuffs_base__note__end_of_data) break;
        if (!wuffs_base__status__is_ok(&s)) { rc = 1; break; }
        wuffs_base__rect_ie_u32 r = wuffs_base__frame_config__bounds(&fc);
        /* Counts the frame's own rectangle, not the canvas: a 48 x 48 frame on a 640 x 480 screen
           adds 2304. */
        px += (uint64_t)wuffs_base__rect_ie_u32__width(&r) * wuffs_base__rect_ie_u32__height(&r);
        count++;
    }
    *frames = count;
    *frame_px = px;
    free(canvas);
    free(work);
    free(dec);
    return rc;
}
