#pragma once

// Encoding and decoding of single code points ("runes") as UTF-8, with C linkage. Ill-formed
// input decodes as the error rune U+FFFD.
//
// The decoders are lenient where the structural checks of UniLib are strict: they accept
// encoded surrogates (U+D800-U+DFFF).

#ifdef __cplusplus
extern "C" {
#endif

// Decodes the character at `s` into `*rune` and returns its length (1-4). Ill-formed input
// gives U+FFFD and length 1. Reads no byte past the first one that does not fit.
int KVTx_chartorune(int* rune, const char* s);

// As KVTx_chartorune within `n` bytes. When `n` ends before the character does (or is 0 or
// less), gives U+FFFD and length 0.
int charntorune(int* rune, const char* s, int n);

// Decodes as charntorune; true unless the result is U+FFFD standing for ill-formed input.
int KVTx_isvalidcharntorune(const char* s, int n, int* rune, int* consumed);

// Encodes `*rune` at `s` and returns the length written (1-4). Values outside 0-U+10FFFF are
// written as U+FFFD.
int KVTx_runetochar(char* s, const int* rune);

// The length KVTx_runetochar would write.
int runelen(int rune);

// The total length KVTx_runetochar would write for `n` runes.
int runenlen(const int* runes, int n);

// True when the `n` bytes at `s` hold a whole character.
int KVTx_fullrune(const char* s, int n);

#ifdef __cplusplus
}  // extern "C"
#endif
