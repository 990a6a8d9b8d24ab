#pragma once

// The output stage of lossy pictures: the consumer installed on a VP8Io that receives bands of
// decoded 4:2:0 rows (and an optional alpha plane) and writes the finished rows into the target
// OutputBuffer, copying planes, converting with replicated or smoothly upsampled chroma,
// rescaling, and merging alpha with premultiplication where the layout asks for it. All state of
// one decode lives in the OutputParams that io->user points to.

#include "codecs/webp/decode_records.h"

namespace kvt_webp {

// Installs the three hooks and points io->user at params (which may be null).
void WebPInitCustomIo(OutputParams* params, VP8Io* io);

// The start hook: 1 when ready, 0 for a bad crop or scale or no memory.
int CustomSetup(VP8Io* io);
// The rows hook: 1 after writing the band, 0 (abort) for a band with no width or rows.
int CustomPut(VP8Io* io);
// The finish hook: releases the scratch block.
void CustomTeardown(VP8Io* io);

// Row writers: each returns the number of target rows the band completed.
int EmitYUV(const VP8Io* io, OutputParams* params);
int EmitSampledRGB(const VP8Io* io, OutputParams* params);
int EmitFancyRGB(const VP8Io* io, OutputParams* params);
int EmitRescaledYUV(const VP8Io* io, OutputParams* params);
int EmitRescaledRGB(const VP8Io* io, OutputParams* params);

// Alpha writers: follow the row writer of the same band; return 0.
int EmitAlphaYUV(const VP8Io* io, OutputParams* params, int expected_rows);
int EmitAlphaRGB(const VP8Io* io, OutputParams* params, int expected_rows);
int EmitAlphaRGBA4444(const VP8Io* io, OutputParams* params, int expected_rows);
int EmitRescaledAlphaYUV(const VP8Io* io, OutputParams* params, int expected_rows);
int EmitRescaledAlphaRGB(const VP8Io* io, OutputParams* params, int expected_rows);

// Alpha row writers of rescaled packed output: rows written from the alpha rescaler.
int ExportAlpha(OutputParams* params, int first_row, int most_rows);
int ExportAlphaRGBA4444(OutputParams* params, int first_row, int most_rows);

}  // namespace kvt_webp
