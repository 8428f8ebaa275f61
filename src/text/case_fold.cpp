/*
 * Upper-cases names one character at a time under a UTF-8 locale held by the object, so that names
 * differing in case alone compare equal once folded.
 */
#include "text/case_fold.hpp"

#include <climits>
#include <cwchar>
#include <cwctype>

namespace text {

CaseFolder::CaseFolder() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{})) {}

CaseFolder::~CaseFolder() {
  if (locale_ != locale_t{}) freelocale(locale_);
}

std::string CaseFolder::Folded(std::string_view name) const {
  std::string out;
  out.reserve(name.size());
  // uselocale acts on the calling thread alone; the earlier locale is put back before returning.
  const locale_t previous = locale_ != locale_t{} ? uselocale(locale_) : locale_t{};
  std::mbstate_t in_state{};
  for (size_t i = 0; i < name.size();) {
    wchar_t wide = 0;
    const size_t n = locale_ != locale_t{} ? std::mbrtowc(&wide, name.data() + i, name.size() - i, &in_state) : 0;
    // mbrtowc reports errors as (size_t)-1 and -2, which exceed any remaining length. 0 stands for
    // a NUL or for having no locale.
    if (n == 0 || n > name.size() - i) {
      // Not a character of UTF-8: the byte itself, as ASCII folds it.
      const auto byte = static_cast<unsigned char>(name[i]);
      out.push_back(static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte));
      in_state = {};
      ++i;
      continue;
    }
    char bytes[MB_LEN_MAX];
    std::mbstate_t out_state{};
    const size_t m = std::wcrtomb(bytes, static_cast<wchar_t>(std::towupper(static_cast<wint_t>(wide))), &out_state);
    out.append(bytes, m == static_cast<size_t>(-1) ? 0 : m);
    i += n;
  }
  if (previous != locale_t{}) uselocale(previous);
  return out;
}

}  // namespace text
