/*
 * Matches sans-serif against fontconfig's current configuration and a separately loaded one,
 * keeping the results in statics until an exit handler frees them.
 */
#include "kit/exit_host_fonts.h"

#include <fontconfig/fontconfig.h>
#include <stdlib.h>

static FcPattern* current_match;
static FcConfig* own_config;
static FcPattern* own_match;

/* A NULL config means the current one; the caller owns the result, which may be NULL. */
static FcPattern* MatchSans(FcConfig* config) {
  FcPattern* pattern = FcNameParse((const FcChar8*)"sans-serif");
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  return match;
}

static void EndFonts(void) {
  if (current_match != NULL) FcPatternDestroy(current_match);
  if (own_match != NULL) FcPatternDestroy(own_match);
  if (own_config != NULL) FcConfigDestroy(own_config);
  FcFini();
}

void kvt_exit_host_hold_fonts(void) {
  FcInit();
  current_match = MatchSans(NULL);
  own_config = FcInitLoadConfigAndFonts();
  own_match = MatchSans(own_config);
  /* Exit handlers run in reverse order, so those registered later finish before this one. */
  atexit(&EndFonts);
}
