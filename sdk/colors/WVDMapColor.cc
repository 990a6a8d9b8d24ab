/*
 * Fills two sets of map colours, each entirely in its constructor's initialiser list. Entries that
 * vary by style pair two colours through KVTDynamicColor, and the others hold one fixed colour for
 * both styles. Each class also has a constant record naming its superclass and the protocol it
 * conforms to.
 */
#include "sdk/colors/WVDMapColor.h"

#include "Vector/base/kvt_color_conversions.h"
#include "platform/uikit/color.h"
#include "sdk/colors/KVTColorFunctions.h"
#include "ui/kits/tokens/color_palette.h"

namespace {

// These arrays are constant because the constinit records below accept only constant arguments.
constexpr std::string_view kBaseMapColorProtocols[] = {"KVTx_WVDBaseMapColor"};
constexpr std::string_view kMapColorProtocols[] = {"KVTx_WVDMapColor"};

// White in the light style, white at 0.66 alpha in the dark one; a new object each call.
WVDColor PromptTextColor() {
  // The three prompt text colours built from this are therefore equal in value but distinct as
  // pointers.
  return KVTDynamicColor(platform::uikit::Color::colorWithWhite(1, 1),
                         platform::uikit::Color::colorWithWhite(1, 0.66));
}

}  // namespace

// With constinit the record is ready before any dynamic initialisation runs, so code in other
// static initialisers can already use it.
constinit const platform::foundation::ObjectClass WVDBaseMapColor::kClass{
    "WVDBaseMapColor", &platform::foundation::Object::kClass, kBaseMapColorProtocols};
// The C++ interface WVDMapColor does not appear as a superclass here; the record's chain goes
// directly to Object, and the interface side is expressed by the protocol name.
constinit const platform::foundation::ObjectClass WVDQN2MapColor::kClass{
    "WVDQN2MapColor", &platform::foundation::Object::kClass, kMapColorProtocols};

// Members are initialised in the order the header declares them, whatever the order of this list.
// _calloutMapColors2 must stay declared before _navAltCalloutIconLight, which copies its pointer
// and would otherwise read a member not yet constructed.
WVDBaseMapColor::WVDBaseMapColor()
    : _location(KVTDynamicColor(KVTx_QNDTNonDynamicColorPaletteBlue600V052(),
                                KVTx_QNDTNonDynamicColorPaletteBlue300V052())),
      _locationDot(KVTColorWithRGB(15, 83, 255)),
      _onLocationDot(KVTx_QNDTNonDynamicColorPaletteWhiteV052()),
      _locationAccuracyCircle(KVTColorWithRGB(140, 195, 240)),
      _locationAccuracyCircleIncognito(KVTColorWithRGB(32, 33, 36)),
      _calloutMapColors2(KVTColorWithRGB(4, 32, 210)),
      _calloutDefault(KVTx_QNDTNonDynamicColorPaletteBlue700V052()),
      _polyline(KVTDynamicColor(KVTColorWithRGB(15, 83, 255), KVTColorWithRGB(0, 176, 255))),
      _polylineBackgroundColor(KVTx_QNDTNonDynamicColorPaletteBlue600V052()),
      _polylineForegroundColor(KVTx_QNDTNonDynamicColorPaletteBlue500V052()),
      _transitPolyline(KVTx_QNDTNonDynamicColorPaletteBlue600V052()),
      _transitPolylineUnselected(KVTx_QNDTNonDynamicColorPaletteGrey400V052()),
      _navAltCalloutIconLight(_calloutMapColors2),
      _navAltCalloutIconDark(KVTColorWithRGB(255, 255, 255)) {}

// For the primary and negative buttons, progress sits one palette step above the track in each
// style: blue 600 and 700 for the track, 700 and 800 for progress. The default button uses the
// same fixed grey 500 for both, so its track and progress do not differ in colour.
WVDQN2MapColor::WVDQN2MapColor()
    : _mapTileSurface(KVTDynamicColor(QNDTNonDynamicColorPaletteGrey50V052(),
                                      KVTx_QNDTNonDynamicColorPaletteGrey800V052())),
      _navigationPromptButtonTrackPrimary(
          KVTDynamicColor(KVTx_QNDTNonDynamicColorPaletteBlue600V052(),
                          KVTx_QNDTNonDynamicColorPaletteBlue700V052())),
      _navigationPromptButtonTrackNegative(
          KVTDynamicColor(KVTx_QNDTNonDynamicColorPaletteRed600V052(),
                          KVTx_QNDTNonDynamicColorPaletteRed700V052())),
      _navigationPromptButtonTrackDefault(KVTx_QNDTNonDynamicColorPaletteGrey500V052()),
      _navigationPromptTextColorPrimary(PromptTextColor()),
      _navigationPromptTextColorNegative(PromptTextColor()),
      _navigationPromptTextColorDefault(PromptTextColor()),
      _navigationPromptButtonProgressPrimary(KVTDynamicColor(
          KVTx_QNDTNonDynamicColorPaletteBlue700V052(), QNDTNonDynamicColorPaletteBlue800V052())),
      _navigationPromptButtonProgressNegative(KVTDynamicColor(
          KVTx_QNDTNonDynamicColorPaletteRed700V052(), QNDTNonDynamicColorPaletteRed800V052())),
      _navigationPromptButtonProgressDefault(KVTx_QNDTNonDynamicColorPaletteGrey500V052()) {}
