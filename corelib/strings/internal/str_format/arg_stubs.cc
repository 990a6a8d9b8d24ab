// Converters that refuse every conversion. The formatting engine supplies the real ones in
// their place; until then a formatting call fails cleanly instead of failing to link.

#include "corelib/strings/internal/str_format/arg.h"

namespace KVTx_corex {
namespace str_format_internal {

bool FormatConvertImpl(VoidPtr, FormatConversionSpecImpl, FormatSinkImpl*) {
  return false;
}
bool FormatConvertImpl(bool, FormatConversionSpecImpl, FormatSinkImpl*) {
  return false;
}
bool FormatConvertImpl(float, FormatConversionSpecImpl, FormatSinkImpl*) {
  return false;
}
bool FormatConvertImpl(double, FormatConversionSpecImpl, FormatSinkImpl*) {
  return false;
}
bool FormatConvertImpl(long double, FormatConversionSpecImpl, FormatSinkImpl*) {
  return false;
}
bool FormatConvertImpl(const char*, FormatConversionSpecImpl, FormatSinkImpl*) {
  return false;
}
bool FormatConvertImpl(const std::string&, FormatConversionSpecImpl, FormatSinkImpl*) {
  return false;
}
bool FormatConvertImpl(string_view, FormatConversionSpecImpl, FormatSinkImpl*) {
  return false;
}
bool FormatConvertImpl(const wchar_t*, FormatConversionSpecImpl, FormatSinkImpl*) {
  return false;
}

template <typename T>
bool ConvertIntArg(T, FormatConversionSpecImpl, FormatSinkImpl*) {
  return false;
}
template <typename T>
bool ConvertStringArg(T, FormatConversionSpecImpl, FormatSinkImpl*) {
  return false;
}

template bool ConvertIntArg<char>(char, FormatConversionSpecImpl, FormatSinkImpl*);
template bool ConvertIntArg<signed char>(signed char, FormatConversionSpecImpl, FormatSinkImpl*);
template bool ConvertIntArg<unsigned char>(unsigned char, FormatConversionSpecImpl,
                                           FormatSinkImpl*);
template bool ConvertIntArg<wchar_t>(wchar_t, FormatConversionSpecImpl, FormatSinkImpl*);
template bool ConvertIntArg<short>(short, FormatConversionSpecImpl, FormatSinkImpl*);
template bool ConvertIntArg<unsigned short>(unsigned short, FormatConversionSpecImpl,
                                            FormatSinkImpl*);
template bool ConvertIntArg<int>(int, FormatConversionSpecImpl, FormatSinkImpl*);
template bool ConvertIntArg<unsigned int>(unsigned int, FormatConversionSpecImpl, FormatSinkImpl*);
template bool ConvertIntArg<long>(long, FormatConversionSpecImpl, FormatSinkImpl*);
template bool ConvertIntArg<unsigned long>(unsigned long, FormatConversionSpecImpl,
                                           FormatSinkImpl*);
template bool ConvertIntArg<long long>(long long, FormatConversionSpecImpl, FormatSinkImpl*);
template bool ConvertIntArg<unsigned long long>(unsigned long long, FormatConversionSpecImpl,
                                                FormatSinkImpl*);
template bool ConvertIntArg<int128>(int128, FormatConversionSpecImpl, FormatSinkImpl*);
template bool ConvertIntArg<uint128>(uint128, FormatConversionSpecImpl, FormatSinkImpl*);
template bool ConvertStringArg<std::wstring_view>(std::wstring_view, FormatConversionSpecImpl,
                                                  FormatSinkImpl*);

}  // namespace str_format_internal
}  // namespace KVTx_corex
