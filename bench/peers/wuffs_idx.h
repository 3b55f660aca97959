/* The Wuffs peer of bench_gif_peers (wuffs_idx.c). */
#ifndef WUFFS_IDX_H
#define WUFFS_IDX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes every frame of a GIF in memory into one screen-size canvas of
 * palette indices and frees everything; 0 when the whole file decoded. */
int wuffs_idx_decode(const uint8_t *data, size_t len, uint64_t *frames, uint64_t *frame_px);

#ifdef __cplusplus
}
#endif

#endif
