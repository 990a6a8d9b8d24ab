#pragma once

// Builds JPEG files for tests with the library's own encoder: baseline and progressive ones,
// progressive ones whose last scan repeats, as a hostile file does to make the decoder walk the
// whole image once per repetition, and files cut short.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::coregraphics {

// A baseline JPEG of width x height pixels (rows tight, `components` bytes each: 1 for grey, 3
// for RGB) at `quality`, with the encoder's standard tables: quantisation tables scaled to the
// quality, the typical Huffman tables, colour sampled 2 x 2 for luma and 1 x 1 for chroma. With
// `progressive`, the same in the encoder's standard progressive script of scans (6 for grey, 10
// for colour). With `arithmetic`, arithmetic-coded in place of Huffman codes; with
// `restart_rows`, a restart marker after every so many rows of blocks.
std::string EncodeJPEGForTest(const std::vector<uint8_t>& pixels, int width, int height,
                              int components, int quality, bool progressive = false,
                              bool arithmetic = false, int restart_rows = 0);

// A grey progressive JPEG whose script sends the DC coefficients in one scan and then each of
// the 63 AC coefficients in a scan of its own, whole or (with `refine`) all but its last bit
// first and that bit in a second scan: 64 or 127 scans, all in progression order.
std::string EncodeBandByBandJPEGForTest(const std::vector<uint8_t>& pixels, int width, int height,
                                        bool refine);

// `jpeg` with its last scan (its start-of-scan header and entropy-coded data) repeated until the
// file reaches at least `size` bytes: every repetition is a scan the decoder reads over again.
std::string RepeatLastScanForTest(const std::string& jpeg, size_t size);

// `jpeg` cut `kept` bytes into the entropy-coded data of its first scan, as a download cut
// short leaves it.
std::string CutIntoFirstScanForTest(const std::string& jpeg, size_t kept);

// The first `kept` bytes of `jpeg` closed with an end-of-image marker, as a careless repair of a
// cut download leaves them.
std::string CutAndCloseForTest(const std::string& jpeg, size_t kept);

// Where the start-of-scan marker of the `n`th scan (from 1) begins in `jpeg`; its size when
// there are fewer scans.
size_t ScanStartForTest(const std::string& jpeg, int n);

}  // namespace platform::coregraphics
